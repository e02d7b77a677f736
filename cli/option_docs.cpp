// What the option table makes for its readers: the usage text, the man page's
// option entries and the bash completion.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/doc_text.h"
#include "cli/option_sections.h"
#include "cli/options.h"

namespace ds::cli {

namespace {

// Turns the rows of option_table() into three texts, so a changed row changes usage(),
// man_options() and bash_completion() alike. Each of the three walks the table in its order and
// appends one piece per row: usage_entry lays out two columns, man_entry writes roff, and
// completion_of_table sorts the rows by the kind of value they take. with_words is shared by the
// first two and puts a row's value words where its text holds words_mark. Nothing is kept between
// calls; every text is built anew and returned.
constexpr std::string_view usage_head =
    "usage: dupsweeper-cli [options] FOLDER...\n"
    "Scans every FOLDER (\"2.扫描文件\"), checks the files for duplicates (\"3.排重\")\n"
    "and prints the duplicate groups: the first file of each group, then its copies,\n"
    "one path a line, a blank line after each group. A FILE in place of a FOLDER\n"
    "is listed itself, whatever the filters, and compared with the rest.\n";
// The status numbers add up because the phases OR them into one value: a run with 2 and 4 ends
// with 6.
constexpr std::string_view usage_tail =
    "Short options without a value go together: -q0 is -q -0.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops a scan or check like the Stop button; during\n"
    "--delete it stops after the current file, deleted or given its name back.\n"
    "Exit status: 0 done, 1 bad usage; otherwise the sum of 2 something could not\n"
    "be read (a FOLDER, a subfolder or a file: groups may be missing), 4 something\n"
    "asked for was not done (a marked copy stayed, or the export, the results file\n"
    "or the output could not be written) and 8 stopped.\n";
// Where the descriptions of the usage text start, and where its lines end.
constexpr std::size_t usage_column = 18;
// Help therefore wraps at 80 - 18 = 62 characters, but only where help_of fills in words; other
// help keeps the line breaks of the table.
constexpr std::size_t usage_width = 80;

// text with words_mark replaced by what `each` makes of every word, joined.
std::string with_words(std::string_view text, const option_def& d,
                       std::string (*each)(const value_word&), std::string_view join) {
    // Only the first mark is replaced. A row with words but no mark in this text comes back
    // unchanged, its words unlisted.
    const std::size_t at = text.find(words_mark);
    if (!d.words || at == std::string_view::npos) return std::string(text);
    std::string list;
    for (const value_word& w : d.words()) list += (list.empty() ? "" : std::string(join)) + each(w);
    return std::string(text.substr(0, at)) + list +
           std::string(text.substr(at + words_mark.size()));
}

// ---- the usage text ----

// An option's help text, its words filled in (and then wrapped again).
std::string help_of(const option_def& d) {
    if (!d.words) return std::string(d.help);
    const auto word_help = [](const value_word& w) {
        return std::string(w.word) + " (" + std::string(w.help) + ")";
    };
    return wrapped(with_words(d.help, d, word_help, ", "), usage_width - usage_column);
}

// The usage lines of one option: its names on the left, its help beside them.
std::string usage_entry(const option_def& d) {
    // The padding leaves at least two spaces before the help. Up to 16 characters end at column
    // 18; 17 to 19 push the first help line right by one to three; from 20 on, the size passes 21
    // and the names get their own line, their padding cut off.
    std::string left = "  " + std::string(d.names);
    if (d.optional_value)
        left += "[=" + std::string(d.value) + "]";
    else if (!d.value.empty())
        left += " " + std::string(d.value);
    left.resize(std::max(left.size() + 2, usage_column), ' ');
    const std::string help = help_of(d);
    std::string out;
    // Names too long for the column go on a line of their own.
    if (left.size() > usage_column + 3) {
        out = left.substr(0, left.find_last_not_of(' ') + 1) + '\n';
        left = std::string(usage_column, ' ');
    }
    std::string_view rest = help;
    // The first pass runs even when the help is empty, so the names are still printed. A newline
    // at the very end of the help adds no blank line.
    for (bool first = true; first || !rest.empty(); first = false) {
        const std::size_t nl = rest.find('\n');
        out += first ? left : std::string(usage_column, ' ');
        out += rest.substr(0, nl);
        out += '\n';
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    return out;
}

// ---- the man page ----

// The head of an option's entry: its names and value.
std::string man_head(const option_def& d) {
    // The order of the cases matters. A row's own man_head wins, and it is the one way to show the
    // value of an option with two names, since the two-name case comes before the value case and
    // prints names only. An optional value is shown on the last name, the one written with "=".
    if (!d.man_head.empty()) return std::string(d.man_head);
    const auto names = names_of(d);
    if (d.optional_value) return ".BR " + roff(names.back()) + " [= " + std::string(d.value) + " ]";
    if (names.size() == 2) return ".BR " + roff(names[0]) + " \", \" " + roff(names[1]);
    if (!d.value.empty()) return ".BI " + roff(names[0]) + " \" " + std::string(d.value) + "\"";
    return ".B " + roff(names[0]);
}

// .TP takes the next line as the tag and indents what follows. Each word begins with a .B request,
// which roff knows only at the start of a line: hence the newline in the join, and the mark in
// d.man has to stand at a line start too.
std::string man_entry(const option_def& d) {
    const auto word_entry = [](const value_word& w) {
        return ".B " + roff(w.word) + "\n(" + std::string(w.help) + ")";
    };
    return ".TP\n" + man_head(d) + '\n' + with_words(d.man, d, word_entry, ",\n") + '\n';
}

// ---- the completion ----

// The case arms for the values (words to choose from, free text, file names)
// and every option's names.
struct completion_parts {
    // words_arms holds finished case arms; free_text and files hold only patterns such as "-a |
    // -b", which bash_completion turns into one arm each; all_names is separated by spaces.
    std::string words_arms, free_text, files, all_names;
};

completion_parts completion_of_table() {
    completion_parts c;
    const auto join = [](std::string& list, std::string_view pattern) {
        if (!list.empty()) list += " | ";
        list += pattern;
    };
    for (const option_def& d : option_table()) {
        std::string pattern;
        for (const std::string_view n : names_of(d)) {
            join(pattern, n);
            c.all_names += (c.all_names.empty() ? "" : " ") + std::string(n);
        }
        // An optional value follows "=" in the same word: the next word is a folder.
        if (d.value.empty() || d.optional_value) continue;
        std::string words;
        if (d.words)
            for (const value_word& w : d.words()) words += std::string(w.word) + " ";
        words += d.completes;
        if (words.empty())
            join(c.free_text, pattern);
        else if (words == "<file>")
            join(c.files, pattern);
        else
            c.words_arms += "        " + pattern + ") mapfile -t COMPREPLY < <(compgen -W '" +
                            words + "' -- \"$cur\"); return ;;\n";
    }
    // "--" is no row of the table, since read_arguments handles it itself, so it is added by hand.
    c.all_names += " --";
    return c;
}

// The compgen line of the option words, wrapped at 100 columns.
std::string option_words_line(std::string_view all_names) {
    std::string lines = "        mapfile -t COMPREPLY < <(compgen -W '";
    std::size_t line_start = 0;
    std::string_view rest = all_names;
    for (bool first = true; !rest.empty(); first = false) {
        const std::size_t sp = rest.find(' ');
        const std::string_view word = rest.substr(0, sp);
        if (!first) {
            // The length so far, a space and the word may reach 100: at 90, a word of 9 stays and
            // one of 10 wraps. The break falls inside the quoted list, where compgen splits at a
            // newline as at a space. The closing text is not counted.
            if (lines.size() - line_start + 1 + word.size() > 100) {
                lines += "\n            ";
                // The new line starts after the newline, so its 12 spaces of indent count towards
                // the 100.
                line_start = lines.size() - 12;
            } else {
                lines += ' ';
            }
        }
        lines += word;
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    }
    return lines + "' -- \"$cur\")\n";
}

constexpr std::string_view completion_head =
    "# bash completion for dupsweeper-cli: its options, their values, folders.\n"
    "# Made from the option table in cli/options_*.cpp: tools/cli_docs.sh writes it.\n"
    "_dupsweeper_cli() {\n"
    "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n"
    "    # bash splits \"--format=j\" into \"--format\" \"=\" \"j\".\n"
    "    if [[ $cur == = ]]; then\n"
    "        cur=\"\"\n"
    "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
    "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
    "    fi\n"
    "    COMPREPLY=()\n"
    "    case $prev in\n";
// Closes the case that completion_head opened. The loop stops early at a "--" before the cursor,
// leaving i below COMP_CWORD, so a later word starting with "-" is completed as a folder, not as
// an option.
constexpr std::string_view completion_options =
    "    esac\n"
    "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
    "        [[ ${COMP_WORDS[i]} == -- ]] && break\n"
    "    done\n"
    "    if [[ $cur == -* && $i -eq $COMP_CWORD ]]; then\n";
constexpr std::string_view completion_tail =
    "        return\n"
    "    fi\n"
    "    compopt -o filenames 2>/dev/null\n"
    "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
    "}\n"
    "complete -F _dupsweeper_cli dupsweeper-cli\n";

}  // namespace

std::string usage() {
    std::string out(usage_head);
    for (const option_def& d : option_table()) out += usage_entry(d);
    out += usage_tail;
    return out;
}

std::string man_options() {
    std::string out;
    for (const option_def& d : option_table()) out += man_entry(d);
    return out;
}

std::string bash_completion() {
    const completion_parts c = completion_of_table();
    std::string out(completion_head);
    out += c.words_arms;
    // Returns with COMPREPLY empty, so nothing is offered; without this arm the script would go on
    // to offer folders. An empty pattern would be a syntax error in bash, hence the test here and
    // for files.
    if (!c.free_text.empty()) out += "        " + c.free_text + ") return ;;\n";
    if (!c.files.empty())
        out += "        " + c.files +
               ")\n"
               "            compopt -o filenames 2>/dev/null\n"
               "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "            return\n"
               "            ;;\n";
    // The arms have to be in before this, as it ends the case, and the names line must come
    // between it and completion_tail, which closes the if.
    out += completion_options;
    out += option_words_line(c.all_names);
    out += completion_tail;
    return out;
}

}  // namespace ds::cli
