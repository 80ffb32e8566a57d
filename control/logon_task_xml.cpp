// The logon task's XML definition (see logon_task_xml.h).
#include "control/logon_task_xml.h"

namespace varnok {

std::string xmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string logonTaskName(std::string_view sid) {
  return "VARNOK (" + std::string(sid) + ")";
}

std::string logonTaskXml(std::string_view program, std::string_view directory, std::string_view sid,
                         std::string_view author) {
  const std::string user = xmlText(sid);
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  xml += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  xml += "  <RegistrationInfo>\n";
  xml += "    <Author>" + (author.empty() ? user : xmlText(author)) + "</Author>\n";
  xml += "    <Description>Quillo's VARNOK</Description>\n";
  xml += "  </RegistrationInfo>\n";
  xml += "  <Triggers>\n";
  xml += "    <LogonTrigger>\n";
  xml += "      <Enabled>true</Enabled>\n";
  xml += "      <UserId>" + user + "</UserId>\n";
  xml += "    </LogonTrigger>\n";
  xml += "  </Triggers>\n";
  // The user's own interactive session (the tray icon lives there), with the user's full
  // administrator token instead of the filtered one: no elevation prompt at logon. A
  // standard user has no such token: the program, which requires elevation, would not start.
  xml += "  <Principals>\n";
  xml += "    <Principal id=\"Author\">\n";
  xml += "      <UserId>" + user + "</UserId>\n";
  xml += "      <LogonType>InteractiveToken</LogonType>\n";
  xml += "      <RunLevel>HighestAvailable</RunLevel>\n";
  xml += "    </Principal>\n";
  xml += "  </Principals>\n";
  xml += "  <Settings>\n";
  xml += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
  xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  xml += "    <AllowHardTerminate>true</AllowHardTerminate>\n";
  xml += "    <StartWhenAvailable>false</StartWhenAvailable>\n";
  xml += "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n";
  xml += "    <IdleSettings>\n";
  xml += "      <StopOnIdleEnd>false</StopOnIdleEnd>\n";
  xml += "      <RestartOnIdle>false</RestartOnIdle>\n";
  xml += "    </IdleSettings>\n";
  xml += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n";
  xml += "    <Enabled>true</Enabled>\n";
  xml += "    <Hidden>false</Hidden>\n";
  xml += "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n";
  xml += "    <WakeToRun>false</WakeToRun>\n";
  // PT0S: no limit. A tray program runs until the user ends it.
  xml += "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n";
  // The normal priority class of a program started by hand (the default 7 is below normal).
  xml += "    <Priority>5</Priority>\n";
  xml += "  </Settings>\n";
  xml += "  <Actions Context=\"Author\">\n";
  xml += "    <Exec>\n";
  xml += "      <Command>\"" + xmlText(program) + "\"</Command>\n";
  xml += "      <WorkingDirectory>" + xmlText(directory) + "</WorkingDirectory>\n";
  xml += "    </Exec>\n";
  xml += "  </Actions>\n";
  xml += "</Task>\n";
  return xml;
}

}  // namespace varnok
