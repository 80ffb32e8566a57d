// Markup built as text: lists are drawn as one HTML string and put into the page at once, and
// every text in them goes through escapeHtml, so that it shows as text, never as markup.

const htmlEscapes = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(value) {
  return String(value === undefined || value === null ? "" : value).replace(/[&<>"']/g,
    (c) => htmlEscapes[c]);
}

export function cellHtml(text, extraClass, title) {
  return '<td class="td_info' + (extraClass ? " " + extraClass : "") + '"' +
    (title ? ' title="' + escapeHtml(title) + '"' : "") + ">" + escapeHtml(text) + "</td>";
}

export function delCrossHtml(id, attr, i) {
  return '<td class="td_info td_delcross" id="' + id + '" ' + attr + '="' + i + '">' +
    '<i class="icon icon-cross"></i></td>';
}

export function labelHtml(classes, text, title) {
  return '<span class="' + classes + '"' + (title ? ' title="' + escapeHtml(title) + '"' : "") + ">" +
    escapeHtml(text) + "</span>";
}

// A table cell whose content goes in as text, never as markup (jQuery).
export function textCell(text, extraClass) {
  const cell = $("<td></td>").addClass("td_info").text(text === undefined || text === null ? "" : String(text));
  if (extraClass) cell.addClass(extraClass);
  return cell;
}
