/*
 * Builds the alarms page of a selected controller and the framed list it loads. write_page3_0
 * writes the outer page: sort and clear scripts, a severity legend, column headings, then an
 * iframe pointing at /alarmsdata.html with the controller index and, when sorting by severity,
 * SortBy=sev. write_alarmsdata renders that list by reading the controller's binary event file,
 * named from its serial number, through write_alarm_rows. It reads the file once for all
 * severities, or three times (1, 2, 3) when sorted. Each fixed-size record is decoded into a table
 * row holding a severity colour, a formatted time and a message. selected_record gates the outer
 * page, writing a red notice instead of the table when no usable controller record exists.
 */
#include "web/pages/alarms_page.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "daemon/config_store.h"
#include "daemon/date_formatter.h"
#include "daemon/event_log.h"
#include "daemon/http_codes.h"
#include "daemon/snapshot_records.h"
#include "daemon/string_builder.h"
#include "driver/message_catalogue.h"
#include "web/pages/escape.h"
#include "web/pages/page_builder.h"
#include "web/pages/record_access.h"

namespace {

// Catalogue texts (category 19).
constexpr int kTextNoControllers = 1;
constexpr int kTextControllerId = 3;
constexpr int kTextWarning = 11;
constexpr int kTextError = 12;
constexpr int kTextAlarms = 148;
constexpr int kTextTime = 206;
constexpr int kTextClearAlarms = 237;
constexpr int kTextMessage = 238;
constexpr int kTextLegend = 239;
constexpr int kTextInfo = 240;
constexpr int kTextAskClear = 302;
constexpr int kTextClickForHelp = 441;

// Printed as the first hex field of the second series' message prefix.
constexpr int kSeriesEventTexts = 4;
// Only this language may use the record's own stored message; every other goes to the catalogue.
constexpr int kEnglish = 0;

const char kNotice[] = "<font style=\"color: #FF0000;font-weight: bold;\">";
const char kHeadingLink[] =
    "style=\"color: #FFFFFF;text-decoration: underline;font-weight: bold;\"";
const char kRowText[] = "style=\"font-size:8pt; font-family: monospace;\"";

// The row colour of a severity (1 error, 2 warning, 3 information).
const char* severity_colour(int severity) {
    // Any severity outside 1 to 3 shows brown.
    switch (severity) {
        case 1:
            return "#FF0000";
        case 2:
            return "#D8D800";
        case 3:
            return "#0000FF";
        default:
            return "brown";
    }
}

// One cell of the legend: white bold text on the severity's colour.
void legend_cell(StringBuilder& out, PageBuilder& page, int text, const char* colour, bool first) {
    // Only the first cell keeps its left border, so neighbouring cells share a single 2px line.
    out.append("<td align=\"center\" width=\"80\" style=\"border: 2px solid #C0C0C0;");
    if (!first) out.append(" border-left: none;");
    out.append(" background-color: ").append(colour).append(";\">");
    out.append("<font style=\"color: #FFFFFF;font-size: 10pt;font-weight: bold;\">");
    out.append(page.web_text(text)).append("</font></td>\n");
}

// The record's message as the row shows it, HTML-escaped into out.
void append_message(PageBuilder& page, const AenRecord& record, int family, StringBuilder& out) {
    char parameter[kAenTextAreaSize + 1], message[kAenTextAreaSize + 1];
    const bool has_message = aen_record_texts(record, parameter, message);
    // For a second-series family the English text is prefixed "(0x04:0xCCCC): ", e.g. code 26
    // gives "(0x04:0x001A): ".
    const bool second_series = family > kLastFirstSeriesFamily;
    // An English page with a stored message shows that message; otherwise the catalogue is looked
    // up by category and code in the page's language.
    if (page.language() == kEnglish && has_message) {
        if (second_series) {
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "(0x%02X:0x%04X): ", kSeriesEventTexts,
                          static_cast<unsigned>(record.code));
            // A message that is the catalogue's text of its code carries
            // the prefix already.
            if (std::strncmp(message, prefix, std::strlen(prefix)) != 0) out.append(prefix);
        }
        append_html(out, message);
        return;
    }
    ConfigStore* config = page.config();
    const char* text = page.catalogue()->lookup(
        static_cast<int32_t>(record.category), static_cast<int32_t>(record.code),
        config->get_msg_path(), static_cast<uint8_t>(page.language()));
    // A second-series text is followed by ": " before the parameter. A first-series text is shown
    // without its first character, and an empty one adds nothing before the parameter.
    if (second_series) {
        append_html(out, text);
        out.append(": ");
    } else if (text[0] != '\0') {
        // The first series' texts begin with their severity digit.
        append_html(out, text + 1);
    }
    // The parameter closes the message in both catalogue cases.
    append_html(out, parameter);
}

void append_row(PageBuilder& page, const AenRecord& record, const ControllerRecord& controller) {
    StringBuilder& out = page.text_body();
    // The first cell is only a coloured block for the severity.
    out.append("<tr><td width=\"47\" align=\"center\" bgcolor=\"")
        .append(severity_colour(record.severity))
        .append("\">&nbsp;</td>\n");
    char when[DateFormatter::kTextSize];
    // The last argument is 1 when the controller family's event times are in UTC, else 0.
    page.dates().format_time(static_cast<time_t>(record.time), when, sizeof when,
                             event_times_in_utc(controller.family) ? 1 : 0);
    out.append("<td width=\"192\" class=\"tabledata\" ").append(kRowText).append(">");
    append_html(out, when).append("</td>\n");
    char help[16];
    // The code as four uppercase hex digits, e.g. 26 gives "001A", which goto_aen_help turns into
    // /help/AEN_001A.html.
    std::snprintf(help, sizeof help, "%04X", static_cast<unsigned>(record.code));
    out.append("<td class=\"tabledata\" onMouseOver=\"style.backgroundColor='#FFFF80'\" ");
    out.append("onMouseOut=\"style.backgroundColor='#FFFFEA'\" onClick=\"goto_aen_help('")
        .append(help)
        .append("')\" ")
        .append(kRowText)
        .append(">");
    append_message(page, record, controller.family, out);
    out.append("</td></tr>\n");
}

// The serial number of a record, read no further than its field.
void serial_of(const ControllerRecord& controller,
               char (&out)[sizeof controller.serial_number + 1]) {
    // strnlen stops at the field's size, so a serial that fills the whole field without a
    // terminator is still ended in out.
    const size_t n = strnlen(controller.serial_number, sizeof controller.serial_number);
    std::memcpy(out, controller.serial_number, n);
    out[n] = '\0';
}

// What stands in for the page's content when there is no controller, or
// its record could not be filled; null then, else the selected record.
const ControllerRecord* selected_record(PageBuilder& page, const ControllerIdList* list,
                                        const ControllerRecord* records, int c) {
    StringBuilder& out = page.text_body();
    const int count = list != nullptr ? list_count(*list) : kNoneFound;
    // A null list counts as kNoneFound. Missing records, or an index outside 0 to count-1, give
    // the no-controllers notice.
    if (count < 1 || records == nullptr || c < 0 || c >= count) {
        out.append(kNotice).append(page.web_text(kTextNoControllers)).append("</font>\n");
        return nullptr;
    }
    const ControllerRecord& record = records[c];
    // Family -1 marks a record that could not be filled: the notice shows the controller-id text,
    // its index and the record's own error text.
    if (record.family == -1) {
        out.append(kNotice).append(page.web_text(kTextControllerId)).append(" ");
        out.append_int(record.controller_index).append("  ");
        char text[sizeof record.error_text + 1];
        const size_t n = strnlen(record.error_text, sizeof record.error_text);
        std::memcpy(text, record.error_text, n);
        text[n] = '\0';
        append_html(out, text).append("</font>\n");
        return nullptr;
    }
    return &record;
}

}  // namespace

void write_sort_alarms(PageBuilder& page) {
    // sortby 1 reloads sorted by severity; any other value reloads in time order. replace() leaves
    // no history entry.
    page.text_body().append(R"JS(function sort_alarms(sortby)
{
  var url;
  if (sortby == 1) {
    url = "/page3_0.html?c=" + parent.cur_controller + "&SortBy=sev";
  } else {
    url = "/page3_0.html?c=" + parent.cur_controller;
  }
  document.location.replace(url);
}
)JS");
}

void write_clear_alarms(PageBuilder& page) {
    StringBuilder& out = page.text_body();
    // The question is escaped for a JavaScript string; cancelling returns false and leaves the
    // page as it is.
    out.append("function clear_alarms()\n{\n  if (!confirm(\"");
    append_js_catalogue(out, page.web_text(kTextAskClear));
    out.append("\")) {\n    return false;\n  }\n");
    out.append(
        "  document.location.replace(\"/page3_0.html?ClearAlarms=1&c=\" + "
        "parent.cur_controller);\n}\n");
}

int write_page3_0(PageBuilder& page, int c, const ControllerIdList* list,
                  const ControllerRecord* records, int sort) {
    page.begin_page(page.web_text(kTextAlarms), "Alarms", list, records, page.refresh_timeout(), c);
    write_sort_alarms(page);
    write_clear_alarms(page);
    page.end_head();
    // Without a usable record the page ends right after the notice, with no form, legend or table.
    if (selected_record(page, list, records, c) == nullptr) {
        page.end_page(1);
        return 0;
    }
    StringBuilder& out = page.text_body();
    out.append(
        "<form>\n<table border=\"0\" width=\"750\" cellspacing=\"0\" cellpadding=\"0\"><tr>\n");
    out.append("<td><input type=\"button\" name=\"clear\" value=\"")
        .append(page.web_text(kTextClearAlarms))
        .append("\" onClick=\"clear_alarms();\"></td>\n");
    out.append("<td align=\"right\"><table cellspacing=\"0\" cellpadding=\"1\"><tr>\n");
    out.append("<td><font style=\"font-size: 10pt;font-weight: bold;\">")
        .append(page.web_text(kTextLegend))
        .append(":</font></td>\n");
    // Legend order is information, warning, error, with the colours severity_colour gives to 3, 2
    // and 1.
    legend_cell(out, page, kTextInfo, "#0000FF", true);
    legend_cell(out, page, kTextWarning, "#D8D800", false);
    legend_cell(out, page, kTextError, "#FF0000", false);
    out.append("</tr></table></td>\n</tr></table>\n</form>\n");

    out.append(
        "<table border=\"1\" width=\"800\" cellspacing=\"0\" bordercolor=\"#C0C0C0\" "
        "cellpadding=\"1\">\n<tr>\n");
    out.append(
           "<td class=\"tabletitle12\" width=\"50\" align=\"center\">"
           "<a href=\"javascript:sort_alarms(1)\" ")
        .append(kHeadingLink)
        .append(">Sev</a></td>\n");
    out.append("<td class=\"tabletitle12\" width=\"193\"><a href=\"javascript:sort_alarms(0)\" ")
        .append(kHeadingLink)
        .append(">")
        .append(page.web_text(kTextTime))
        .append("</a></td>\n");
    out.append("<td class=\"tabletitle12\" width=\"546\">")
        .append(page.web_text(kTextMessage))
        .append("  ")
        .append(page.web_text(kTextClickForHelp))
        .append("</td>\n</tr>\n");
    // The iframe loads write_alarmsdata's output for the same controller index.
    out.append(
           "<tr><td colspan=\"3\"><iframe frameborder=\"0\" height=\"300\" width=\"100%\" "
           "scrolling=\"yes\" marginwidth=\"2\" marginheight=\"2\" "
           "src=\"/alarmsdata.html?c=")
        .append_int(c)
        .append("&auto=1");
    // Only sort 1 carries SortBy on, so the framed list sorts the same way as the outer page.
    if (sort == 1) out.append("&SortBy=sev");
    out.append("\"></iframe></td></tr>\n</table>\n");
    page.end_page(1);
    return 0;
}

int write_alarmsdata(PageBuilder& page, int c, const ControllerIdList* list,
                     const ControllerRecord* records, int sort) {
    (void)list;
    const ControllerRecord& controller = records[c];
    StringBuilder& out = page.text_body();
    page.write_head_start(true);
    page.write_style();
    out.append(R"JS(<script language="Javascript">
function goto_aen_help(aen_num)
{
  var url = "/help/AEN_" + aen_num + ".html";
  var help_win = window.open(url, "_online_help");
  help_win.focus();
}
</script>
)JS");
    out.append(
        "</head>\n<body bgcolor=\"#FFFFFF\" "
        "style=\"margin-top: 0px ! important;margin-left: 0px ! important;\">\n");
    char serial[sizeof controller.serial_number + 1];
    serial_of(controller, serial);
    StringBuilder path;
    // The event file is found in the configured AEN log directory by serial number with a ".bin"
    // suffix.
    event_file_path(page.config()->get_aen_log_dir(), serial, ".bin", path);
    out.append(
        "<table width=\"100%\" border=\"1\" cellspacing=\"0\" bordercolor=\"#C0C0C0\" "
        "cellpadding=\"1\">\n");
    int rows = 0;
    // Sorted, the file is read three times, giving errors, then warnings, then information.
    // Severities outside 1 to 3 appear only in the unsorted listing.
    if (sort == 1) {
        for (int severity = 1; severity <= 3; severity++)
            rows += write_alarm_rows(page, path.c_str(), controller, severity);
    } else {
        rows = write_alarm_rows(page, path.c_str(), controller, kAllSeverities);
    }
    // Rows are summed over all passes; zero writes the NO ALARMS FOUND row in place of any data.
    if (rows == 0)
        out.append(
            "<tr><td><font style=\"color: #FF0000;font-size: 12pt;font-weight: bold;\">"
            "NO ALARMS FOUND</font></td></tr>\n");
    out.append("</table>\n</body>\n</html>\n");
    return 0;
}

int write_alarm_rows(PageBuilder& page, const char* path, const ControllerRecord& controller,
                     int filter) {
    // What is not a regular file (a named pipe would block the server) shows
    // no alarms.
    std::FILE* file = open_event_file(path);
    // A file that cannot be opened counts as zero rows, which the caller reports as no alarms.
    if (file == nullptr) return 0;
    int rows = 0;
    uint8_t bytes[kAenRecordSize];
    // Only whole records are read; the loop stops at the first short read, so a trailing partial
    // record is dropped.
    while (std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes) {
        AenRecord record;
        decode_aen_record(bytes, &record);
        // kSeverityBinaryOnly records are always skipped; kAllSeverities keeps every other record,
        // any other filter keeps one severity.
        if (record.severity == kSeverityBinaryOnly ||
            (filter != kAllSeverities && record.severity != filter))
            continue;
        append_row(page, record, controller);
        rows++;
    }
    std::fclose(file);
    return rows;
}
