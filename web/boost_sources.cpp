// The compiled parts of Boost.Asio and Boost.Beast, built once for the whole program; every
// other file includes their headers only (BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION are set for all of them), which keeps those files quick to
// build.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
