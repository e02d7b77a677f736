// The files the command line writes, judged before the scan: --export's place
// and format, and whether --export and --results can be written at all.
#include "base/text.h"
#include "cli/export_docs.h"
#include "cli/run.h"
#include "fs/file_writer.h"

namespace ds::cli {

// On return either why is empty and format is set, or why holds the reason and format is null.
export_place export_place_of(const std::string& given) {
    export_place e;
    const std::u16string name = from_utf8(given);
    // Only "-" and names starting "-." mean standard output; "-old.csv" is an ordinary file.
    if (name == u"-" || (name.size() > 1 && name.substr(0, 2) == u"-.")) {
        e.target = u"-";
        // The "x" stands in for a file's stem, so the lookup gets a complete name: "-.csv" is
        // looked up as "x.csv".
        e.format = export_format_of(
            u"x" + (name == u"-" ? std::u16string(stdout_extension) : name.substr(1)));
        if (!e.format) {
            e.why = "the extension names the format: one of " + to_utf8(export_extension_list());
        } else if (!e.format->streams) {
            e.why = "a workbook is not written to standard output";
            e.format = nullptr;
        }
        return e;
    }
    e.target = name;
    // The target is checked before the extension, so a path that cannot be written is reported as
    // such even when its extension is unknown too.
    if (const write_status s = check_write_target(name); !s.ok()) {
        e.why = write_reason_english(s);
        return e;
    }
    e.format = export_format_of(name);
    if (!e.format)
        e.why = "the extension names the format: one of " + to_utf8(export_extension_list());
    return e;
}

// Stops at the first refusal, the export before the results file. A results file of "-" has no
// path to check.
int refuse_before_scan(const options& opt) {
    if (opt.export_file) {
        const export_place e = export_place_of(*opt.export_file);
        if (!e.why.empty()) {
            error_line("cannot export to " + *opt.export_file + ": " + e.why);
            return exit_usage;
        }
    }
    if (opt.results_file && *opt.results_file != "-") {
        if (const write_status s = check_write_target(from_utf8(*opt.results_file)); !s.ok()) {
            error_line("cannot write the results file " + *opt.results_file + ": " +
                       write_reason_english(s));
            return exit_usage;
        }
    }
    return exit_done;
}

}  // namespace ds::cli
