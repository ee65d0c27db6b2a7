// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_support.h"
#include "commands.h"

namespace korvexa::cli {
namespace {

// --- What the parser cannot say itself: each subcommand's forms, what it
// does, and its exit statuses. The options and their meanings are in the
// parser (Describe* below), and the help lists them from there.

struct ExitStatus {
    // The number printed in the help's exit-status list, right-aligned by ExitStatusList against
    // the widest status of the same list.
    int status;
    // May hold '\n'; ExitStatusList indents each continuation line so it lines up under the first
    // line's text.
    std::string_view meaning;
};

// The hand-written half of a subcommand's help. name is also the word CommandLine compares with
// the first argument to decide which subcommands to build, so it must match the name given to the
// parser.
struct CommandText {
    std::string_view name;
    // Each line becomes one usage line in CommandHelp. In OverviewHelp only the first line can
    // carry the summary, and only when it fits the call column.
    std::string_view synopsis;  // the arguments, after "bmptool NAME"; one line per form
    std::string_view summary;   // one line for the overview
    std::string_view details;   // the rest of the subcommand's help, before its options
    // Points into one of the constexpr arrays below, which live for the whole program, so the span
    // never dangles.
    std::span<const ExitStatus> exits;
};

// The two-form command, so its texts cover both forms. It is also the only table with 130, because
// only the many-file form reacts to Ctrl-C.
constexpr ExitStatus kBrightnessExits[] = {
    {kExitDone, "done; in the many-file form: every file brightened"},
    {kExitNotLoaded, "IN did not load (the reason on stderr; nothing is written); in the\n"
                     "many-file form: some input was refused, and every other output saved"},
    {kExitUsage, "usage error: nothing was read or written"},
    {kExitSaveFailed, "OUT could not be saved (the reason on stderr); an existing OUT keeps\n"
                      "its bytes, unless a rewrite in place broke off part-way; in the\n"
                      "many-file form: some output was not saved, or was kept because it\n"
                      "exists (this wins over 1)"},
    {kExitInterrupted, "the many-file form was interrupted (Ctrl-C): the files in hand were\n"
                       "finished, no other was started, and stderr says how far it got"},
};
// info writes nothing, so it has no save-failure status.
constexpr ExitStatus kInfoExits[] = {
    {kExitDone, "every FILE loads"},
    {kExitNotLoaded, "some FILE does not load, or cannot be opened (that reason on stderr)"},
    {kExitUsage, "usage error: nothing was read"},
};
// Here 1 covers both a refused input and a result size too large to hold.
constexpr ExitStatus kScaleExits[] = {
    {kExitDone, "done"},
    {kExitNotLoaded, "IN did not load, or the new size is beyond what an image can hold\n"
                     "(2^28 pixels); the reason on stderr, nothing is written"},
    {kExitUsage, "usage error: nothing was read or written"},
    {kExitSaveFailed, "OUT could not be saved (the reason on stderr); an existing OUT keeps\n"
                      "its bytes, unless a rewrite in place broke off part-way"},
};
constexpr ExitStatus kDepthExits[] = {
    {kExitDone, "done"},
    {kExitNotLoaded, "IN did not load (the reason on stderr; nothing is written)"},
    {kExitUsage, "usage error: nothing was read or written"},
    {kExitSaveFailed, "OUT could not be saved (the reason on stderr); an existing OUT keeps\n"
                      "its bytes, unless a rewrite in place broke off part-way"},
};
constexpr ExitStatus kPasteExits[] = {
    {kExitDone, "done"},
    {kExitNotLoaded, "BASE or OVERLAY did not load (the reason on stderr; nothing is written)"},
    {kExitUsage, "usage error: nothing was read or written"},
    {kExitSaveFailed, "OUT could not be saved (the reason on stderr); an existing OUT keeps\n"
                      "its bytes, unless a rewrite in place broke off part-way"},
};
// Shown only under the top-level help, so it sums up the statuses of all the subcommands in one
// table.
constexpr ExitStatus kOverviewExits[] = {
    {kExitDone, "done (in a batch: every file)"},
    {kExitNotLoaded, "an input did not load (the reason on stderr; no output is written);\n"
                     "for scale also: the new size is beyond what an image can hold;\n"
                     "in a batch: some input did not load, and every output was saved"},
    {kExitUsage, "usage error (what was wrong on stderr)"},
    {kExitSaveFailed, "the output could not be saved (the reason on stderr); an existing\n"
                      "output keeps its bytes, unless a rewrite in place broke off part-way;\n"
                      "in a batch: some output was not saved, whatever else happened"},
    {kExitInterrupted, "a batch was interrupted (Ctrl-C): how far it got on stderr"},
};

// Two synopsis lines give two usage lines. In the overview the first line, "  brightness IN OUT
// PERCENT" (27 characters), fits the 43-character limit and gets the summary; the second never
// does.
constexpr CommandText kBrightnessText = {
    "brightness",
    "IN OUT PERCENT\n"
    "-p PERCENT (-o DIR | --in-place) [-j N] [-r] [-f] [-q] [--[no-]progress] FILE|DIR...",
    "scale red, green, blue of every pixel by PERCENT / 100",
    "Loads IN, multiplies red, green and blue of every pixel by PERCENT / 100\n"
    "(clamped to 0..255) and saves OUT at the depth of IN, as the module's\n"
    "BMPBrightness does. PERCENT is a whole number, a '%' after it allowed: 100\n"
    "keeps the image, 0 and below make it black, 200 doubles every channel. At\n"
    "1, 4 and 8 bits the colour table stays: each pixel becomes its nearest table\n"
    "colour. IN - reads standard input, OUT - writes standard output (not a\n"
    "terminal). An IN that ends inside its rows is brightened with the missing\n"
    "rows white, and a warning says how many rows it held. After --, every\n"
    "argument is a file or the percent, even one that starts with a '-'.\n"
    "\n"
    "The second form brightens many files, several at a time; giving any of\n"
    "the options below selects it. A file that fails is reported with its\n"
    "reason and the others go on; a summary follows on stderr. An output is\n"
    "never its own input (the same file, under any name) without --in-place.\n"
    "Ctrl-C finishes the files in hand and starts no other.\n",
    kBrightnessExits,
};
constexpr CommandText kInfoText = {
    "info",
    "[--json] FILE...",
    "the header fields of each FILE, and whether it loads",
    "For each FILE, the header fields (type, file size, pixel offset, header\n"
    "size and kind, width, height and orientation, depth, compression, bit-field\n"
    "masks, image size, resolution in pixels per metre and dots per inch,\n"
    "colours used) and whether the loader accepts the file, with the reason when\n"
    "it does not. A FILE that cannot be opened is reported on stderr only; in\n"
    "JSON it keeps its object, with null for every field.\n",
    kInfoExits,
};
constexpr CommandText kScaleText = {
    "scale",
    "IN OUT MODE VALUE",
    "bilinear rescale: P percent, W width, H height, F fit",
    "Rescales IN by bilinear interpolation and saves OUT at 24 bits. MODE is one\n"
    "letter, in either case:\n"
    "  P  both sides scaled by VALUE percent\n"
    "  W  width VALUE, the height in proportion\n"
    "  H  height VALUE, the width in proportion\n"
    "  F  the longer side becomes VALUE\n"
    "VALUE is a whole number from 1. A side that follows from it is rounded to\n"
    "the nearest pixel (800 x 526 at W 500 becomes 500 x 329); one that would\n"
    "be below 1 pixel becomes 1. The result has no alpha channel: that of a\n"
    "32-bit IN is dropped, and a note on stderr says so. A new size beyond\n"
    "what an image can hold (2^28 pixels) is a fault of the data, not of the\n"
    "command line: exit 1 with the reason.\n",
    kScaleExits,
};
constexpr CommandText kDepthText = {
    "depth",
    "IN OUT BITS [--gray]",
    "save at another colour depth (a gray table: --gray)",
    "Loads IN, sets the colour depth to BITS (1, 2, 4, 8, 16, 24 or 32) and saves\n"
    "OUT. At 1, 2, 4 and 8 bits the standard colour table is used, or with --gray\n"
    "a table of evenly spaced grays, and each pixel is stored as its nearest table\n"
    "colour. --gray at 16, 24 or 32 bits is a usage error. 2 bits is a depth\n"
    "the format allows but few programs open: for other tools use 1, 4 or 8.\n",
    kDepthExits,
};
// The synopsis call "  paste BASE OVERLAY OUT X Y [--key RRGGBB]" is exactly 43 characters, the
// most OverviewHelp allows before it drops the summary.
constexpr CommandText kPasteText = {
    "paste",
    "BASE OVERLAY OUT X Y [--key RRGGBB]",
    "copy OVERLAY onto BASE at column X, row Y",
    "Loads BASE and OVERLAY, copies all of OVERLAY onto BASE so that its\n"
    "top-left pixel lands at column X, row Y (0, 0 is the top-left corner), and\n"
    "saves OUT at the depth of BASE. What falls beyond the right or bottom edge\n"
    "is left out. Columns or rows placed left of or above BASE are each written\n"
    "onto its first column or row, the one nearest BASE last, so that what\n"
    "shows is the overlay cut at that edge too; unless the whole overlay lies\n"
    "beyond it (its nearest column or row then shows on the edge) or --key\n"
    "leaves a pixel of that nearest column or row out (the one before shows).\n",
    kPasteExits,
};

// The start of the top-level help; OverviewHelp appends the command list, the top-level options
// and kOverviewExits after it.
constexpr std::string_view kOverviewHead =
    "usage: bmptool COMMAND ARGUMENTS...\n"
    "       bmptool COMMAND --help\n"
    "       bmptool --help | --version\n"
    "\n"
    "Reads BMP files at 1, 2, 4, 8, 16, 24 and 32 bits (top-down, RLE, bit\n"
    "fields with alpha, OS/2 headers too) and writes them uncompressed.\n"
    "A file named - is standard input where a file is read, standard output\n"
    "where one is written.\n";

// --- Help, made from the parser's description ------------------------------

// Text whose continuation lines are indented by indent.
std::string Indented(std::string_view text, std::size_t indent) {
    // Each character is copied, and indent spaces follow every newline, so "a\nb" with indent 4
    // becomes "a\n    b". A trailing newline would also get trailing spaces, so callers pass text
    // without one.
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

// Calls line once per '\n'-separated piece. A trailing newline adds no empty last piece and empty
// text calls nothing: "a\nb" gives "a","b", "a\n" gives "a", and "a\n\nb" gives "a","","b".
template <typename Line>
void ForEachLine(std::string_view text, Line line) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// Flags expect at most zero values; options such as --key or --jobs expect at least one. Help
// building and misuse detection both split options this way.
bool TakesValue(const CLI::Option& option) { return option.get_expected_max() > 0; }

// "-p, --percent PERCENT", "    --in-place": short name, long name, and
// the value an option takes.
std::string OptionNames(const CLI::Option& option) {
    // Short names come first, each followed by ", ".
    std::string names;
    for (const std::string& name : option.get_snames()) names += "-" + name + ", ";
    // With no short name, four spaces stand where "-x, " would be, so long names line up under
    // "-p, --percent".
    if (names.empty()) names = "    ";
    for (const std::string& name : option.get_lnames()) names += "--" + name;
    // The placeholder comes from type_name(), e.g. PERCENT or DIR as set in the Describe
    // functions.
    if (TakesValue(option)) names += " " + option.get_type_name();
    return names;
}

// The options of a command, one per line (or more, for a long meaning),
// their meanings in one column.
std::string OptionList(const CLI::App& command) {
    // Meanings start at column 27: two spaces of indent, 23 for the names, two of gap.
    constexpr std::size_t kNamesWidth = 23;
    std::string out;
    for (const CLI::Option* option : command.get_options()) {
        // Positional arguments are shown by the synopsis, not here. Help and version flags are
        // non-positional, so they are listed.
        if (!option->nonpositional()) continue;
        std::string line = "  " + OptionNames(*option);
        // Names longer than 25 characters would run into the meaning column. They get a line of
        // their own, and the meaning then starts on the next line at column 27.
        if (line.size() + 2 > 2 + kNamesWidth + 2) {
            out += line + "\n";
            line.clear();
        }
        // Pads the names (or, after the clear, an empty line) to column 27, the same indent
        // Indented gives the meaning's continuation lines.
        line.resize(2 + kNamesWidth + 2, ' ');
        out += line + Indented(option->get_description(), 2 + kNamesWidth + 2) + "\n";
    }
    return out;
}

// The statuses right-aligned, their meanings in one column.
std::string ExitStatusList(std::span<const ExitStatus> exits) {
    // width becomes the digit count of the largest status: 3 for a table that includes 130, 1 for
    // info's 0 to 2.
    std::size_t width = 1;
    for (const ExitStatus& exit : exits) width = std::max(width, std::to_string(exit.status).size());
    std::string out = "\nExit status:\n";
    for (const ExitStatus& exit : exits) {
        const std::string status = std::to_string(exit.status);
        // With width 3, "0" gets four spaces and "130" two, so both end in column 5; meanings
        // start at column 7, and continuation lines are indented to it.
        out += std::string(2 + width - status.size(), ' ') + status + "  " + Indented(exit.meaning, 2 + width + 2) +
               "\n";
    }
    return out;
}

// The first form gets "usage: bmptool " and later forms an equally wide run of spaces, so all
// forms line up. The details, options and exit statuses follow, in that order.
std::string CommandHelp(const CommandText& text, const CLI::App& command) {
    std::string out;
    bool first = true;
    ForEachLine(text.synopsis, [&](std::string_view synopsis) {
        out += (first ? "usage: bmptool " : "       bmptool ") + std::string(text.name) + " " + std::string(synopsis) +
               "\n";
        first = false;
    });
    out += "\n" + std::string(text.details) + "\nOptions:\n" + OptionList(command);
    return out + ExitStatusList(text.exits);
}

// Lists every CommandText passed, whichever subcommands were built. Only the top-level options
// come from the parser.
std::string OverviewHelp(std::span<const CommandText* const> texts, const CLI::App& app) {
    std::string out(kOverviewHead);
    out += "\nCommands:\n";
    // Summaries start at column 44. A first synopsis line longer than 43 characters, indent
    // included, is printed without its summary rather than pushing it right.
    constexpr std::size_t kCallWidth = 41;
    for (const CommandText* text : texts) {
        bool first = true;
        ForEachLine(text->synopsis, [&](std::string_view synopsis) {
            std::string call = "  " + std::string(text->name) + " " + std::string(synopsis);
            if (first && call.size() <= 2 + kCallWidth) {
                call.resize(2 + kCallWidth + 1, ' ');
                call += text->summary;
            }
            out += call + "\n";
            first = false;
        });
    }
    // app holds only the top-level flags (--help and --version); subcommand options appear under
    // each subcommand's own help.
    out += "\nOptions:\n" + OptionList(app);
    return out + ExitStatusList(kOverviewExits);
}

// --- Rules for values, checked as the parser reads them --------------------

// What the first value that broke its option's rule was, in bmptool's
// words ("--jobs: must be a whole number from 1 to 1024"): the parser only
// learns that a rule failed.
class Problems {
public:
    // Checks option's values with rule, which returns what is wrong with a
    // value (empty when nothing is) and may rewrite it.
    void Check(CLI::Option* option, std::function<std::string(std::string&)> rule) {
        // Installed as a transform, so the rule runs on each value before CLI11 converts it and
        // can rewrite the text CLI11 then sees. A non-empty return makes CLI11 fail with a
        // ValidationError.
        option->transform(CLI::Validator(
            [this, name = option->get_name(), rule = std::move(rule)](std::string& text) {
                std::string problem = rule(text);
                // Only the first failure is kept, so with several bad values the message names the
                // first one the parser met.
                if (!problem.empty() && first_.empty()) first_ = name + ": " + problem;
                return problem;
            },
            ""));
    }
    const std::string& First() const { return first_; }

private:
    // Empty until a rule fails. UsageErrorText reads it when CLI11 reports a ValidationError.
    std::string first_;
};

// A whole decimal number from least to most, as ParseInt32 reads it. It is
// handed on in plain decimal: CLI11's own conversion would also take "010"
// as octal and "0x10" as hexadecimal.
auto WholeNumber(std::int32_t least, std::int32_t most) {
    // least and most are copied into the rule, so it outlives this call.
    return [least, most](std::string& text) {
        const std::optional<std::int32_t> value = ParseInt32(text);
        if (!value || *value < least || *value > most) return WholeNumberRule(least, most);
        // Rewriting to the canonical form means "010" reaches CLI11's conversion as "10" and not
        // as octal 8.
        text = std::to_string(*value);
        return std::string();
    };
}

// A percent: a whole number, and a '%' after it if the user likes.
auto Percent() {
    // Any signed 32-bit value passes. The rewrite turns "150%" into "150", so the number
    // conversion into the percent field accepts it.
    return [](std::string& text) {
        const std::optional<std::int32_t> value = ParsePercent(text);
        if (!value) return WholeNumberRule(INT32_MIN, INT32_MAX);
        text = std::to_string(*value);
        return std::string();
    };
}

// One of the numbers in allowed, written "1, 2 or 4".
auto OneOf(std::span<const int> allowed) {
    // Built once, when the rule is made. {1, 2, 4} gives "1, 2 or 4", and a single element gives
    // just its number.
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) list += i + 1 == allowed.size() ? " or " : ", ";
        list += std::to_string(allowed[i]);
    }
    // The span is copied, not the numbers, so allowed must stay alive while the parser runs.
    return [allowed, list](std::string& text) {
        const std::optional<std::int32_t> value = ParseInt32(text);
        if (!value || std::ranges::find(allowed, *value) == allowed.end()) return "must be " + list;
        text = std::to_string(*value);
        return std::string();
    };
}

// Only checks, without rewriting; the text stays as the user wrote it.
std::string HexColour(std::string& text) {
    return ParseHexColour(text) ? std::string() : "must be six hex digits, red green blue, e.g. ff00ff";
}

// The many-file form's output folder: a name, and not standard output.
std::string OutputFolder(std::string& text) {
    // An empty name, e.g. from "--output-dir=", is refused here, before the batch code sees it.
    if (text.empty()) return "needs a folder name";
    // "-" would otherwise mean standard output, which cannot hold a folder of files.
    if (IsStandardStream(text)) {
        return "the many-file form writes files into a folder, not to standard output; for one image "
               "through a pipe use: bmptool brightness IN - PERCENT";
    }
    return {};
}

// Options that cannot be given together, in the order the usage error
// names them.
struct Exclusion {
    const char* option;
    const char* excluded;
};
// ExclusionText reports the first pair in this order whose options were both given.
constexpr Exclusion kBrightnessExclusions[] = {
    {"--output-dir", "--in-place"},
    {"--in-place", "--force"},
    {"--progress", "--no-progress"},
    {"--progress", "--quiet"},
};

// Every name in exclusions must be an option the command defines, since get_option looks each one
// up by name.
void Exclude(CLI::App& command, std::span<const Exclusion> exclusions) {
    for (const Exclusion& pair : exclusions) {
        command.get_option(pair.option)->excludes(command.get_option(pair.excluded));
    }
}

// --- The subcommands' arguments and options --------------------------------

CLI::App& AddCommand(CLI::App& app, const CommandText& text) {
    // Each subcommand gets its own help flag, so "bmptool scale --help" marks scale as parsed and
    // PrintHelp shows scale's help.
    CLI::App& command = *app.add_subcommand(std::string(text.name), std::string(text.summary));
    command.set_help_flag("-h,--help", "show this help and exit");
    return command;
}

void DescribeBrightness(CLI::App& command, BrightnessArguments& args, Problems& problems) {
    // One positional list takes all words of both forms; which form they make is decided later
    // from manyFileForm.
    command.add_option("ARGUMENTS", args.arguments, "IN OUT PERCENT, or the FILEs and DIRs of the many-file form");
    CLI::Option* percent =
        command.add_option("-p,--percent", args.batch.percent, "the brightness, as above")->type_name("PERCENT");
    problems.Check(percent, Percent());
    // The folder name reaches args.batch.outputFolder only through this callback, after the
    // OutputFolder rule passed.
    CLI::Option* folder =
        command
            .add_option_function<std::string>(
                "-o,--output-dir", [&args](const std::string& name) { args.batch.outputFolder = name; },
                "write each output below DIR (made when missing),\n"
                "at the input's path relative to the DIR argument\n"
                "it came from (a FILE argument: its name); a DIR\n"
                "that does not exist may not end in .bmp")
            ->type_name("DIR");
    problems.Check(folder, OutputFolder);
    command.add_flag("--in-place", args.inPlace, "or rewrite each input itself");
    CLI::Option* jobs = command
                            .add_option("-j,--jobs", args.batch.jobs,
                                        "N files at a time, 1 to 1024 (default: the\nprocessors this process may use)")
                            ->type_name("N");
    problems.Check(jobs, WholeNumber(1, 1024));
    command.add_flag("-r,--recursive", args.batch.recursive,
                     "take the subfolders of each DIR too (a DIR gives\nits files named *.bmp, in any case)");
    command.add_flag("-f,--force", args.batch.force,
                     "overwrite outputs that exist (else they are kept\nand reported); never an input");
    command.add_flag_callback(
        "--progress", [&args] { args.batch.progress = BatchSettings::Progress::kAlways; },
        "show progress on stderr even when it is not a\nterminal (there: a plain line a second at most)");
    command.add_flag_callback(
        "--no-progress", [&args] { args.batch.progress = BatchSettings::Progress::kNever; }, "never show progress");
    command.add_flag("-q,--quiet", args.batch.quiet, "errors only: no progress, no summary");
    Exclude(command, kBrightnessExclusions);
    // Applies to every option that is non-positional and takes no value, help included.
    // "--in-place=false" then becomes an ArgumentMismatch, which MisusedOption reports as taking
    // no value, instead of being read as false.
    for (CLI::Option* flag : command.get_options()) {
        if (flag->nonpositional() && !TakesValue(*flag)) flag->disable_flag_override();
    }
    // Runs once parsing ends. The captured references stay valid because command is owned by the
    // parser and args by CommandLine, which both outlive the parse.
    command.parse_complete_callback([&command, &args, percent] {
        args.percentGiven = percent->count() > 0;
        // Giving any option at all, even -q or --no-progress, selects the many-file form, as the
        // help promises.
        args.manyFileForm = std::ranges::any_of(command.get_options(), [](const CLI::Option* option) {
            return option->nonpositional() && option->count() > 0;
        });
    });
}

// info has no value rules, so the Problems argument is unnamed and unused.
void DescribeInfo(CLI::App& command, InfoArguments& args, Problems&) {
    command.add_option("FILE", args.files, "a file to inspect")->required();
    command.add_flag("--json", args.json, "print one JSON array with an object per file")->disable_flag_override();
}

void DescribeScale(CLI::App& command, ScaleArguments& args, Problems& problems) {
    command.add_option("IN", args.in)->required();
    command.add_option("OUT", args.out)->required();
    // MODE has no rule here, so any text passes the parser.
    command.add_option("MODE", args.mode)->required();
    // Needs a value from 1 to INT32_MAX.
    problems.Check(command.add_option("VALUE", args.value)->required(), WholeNumber(1, INT32_MAX));
}

void DescribeDepth(CLI::App& command, DepthArguments& args, Problems& problems) {
    command.add_option("IN", args.in)->required();
    command.add_option("OUT", args.out)->required();
    // BITS is checked against the list in kDepths, and the usage error names that list.
    problems.Check(command.add_option("BITS", args.bits)->required(), OneOf(kDepths));
    command.add_flag("--gray", args.gray, "a table of evenly spaced grays (1, 2, 4, 8 bits)")->disable_flag_override();
}

void DescribePaste(CLI::App& command, PasteArguments& args, Problems& problems) {
    command.add_option("BASE", args.base)->required();
    command.add_option("OVERLAY", args.overlay)->required();
    command.add_option("OUT", args.out)->required();
    // Any signed 32-bit value, negatives included, since the overlay may start left of or above
    // BASE.
    problems.Check(command.add_option("X", args.x)->required(), WholeNumber(INT32_MIN, INT32_MAX));
    problems.Check(command.add_option("Y", args.y)->required(), WholeNumber(INT32_MIN, INT32_MAX));
    CLI::Option* key = command
                           .add_option("--key", args.key,
                                       "overlay pixels of this colour (six hex digits,\nred green blue, e.g. ff00ff) "
                                       "are not copied")
                           ->type_name("RRGGBB");
    problems.Check(key, HexColour);
}

// --- Usage errors -----------------------------------------------------------
//
// Every message is bmptool's own, made from what the parser holds after
// the error (which options it counted, which arguments are left) and from
// the arguments themselves, never from the parser's wording.

// An argument that looks like an option: a minus sign and more, other than
// a negative number.
bool LooksLikeOption(std::string_view arg) {
    // "-" alone is not an option (it names a standard stream), nor is "-5". "--" is, as its second
    // character is not a digit.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The end of the options: what follows is arguments only.
constexpr std::string_view kEndOfOptions = "--";

// An option written without the value it takes ("--key" last, or before
// another option), or a flag written with one ("--gray=no"), among the
// arguments after the subcommand's name: what is wrong, or nothing.
std::string MisusedOption(const CLI::App& command, std::span<char* const> args) {
    // Walks the words left to right, stepping over values consumed by options, so a value such as
    // "ff00ff" after --key is never taken for an option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Words after "--" are arguments only, so nothing past it can misuse an option.
        if (arg == kEndOfOptions) return {};
        if (!LooksLikeOption(arg)) continue;
        // A following word can serve as a value only if it exists, does not look like an option
        // and is not "--". "--key --gray" thus counts as a missing value.
        const bool hasNext = i + 1 < args.size() && !LooksLikeOption(args[i + 1]) && args[i + 1] != kEndOfOptions;
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            const CLI::Option* option = command.get_option_no_throw(std::string(arg.substr(0, equals)));
            // Unknown names are left to ExtrasText.
            if (option == nullptr) continue;
            if (equals != std::string_view::npos && !TakesValue(*option)) {
                return "option " + option->get_name() + " takes no value";
            }
            if (equals == std::string_view::npos && TakesValue(*option)) {
                if (!hasNext) return "option " + option->get_name() + " needs a value";
                // Skips the option's value.
                ++i;
            }
            continue;
        }
        // Short options, joined ("-rf", "-j4"): one that takes a value takes
        // the rest of the argument, or the next one.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const CLI::Option* option = command.get_option_no_throw(std::string{'-', arg[at]});
            if (option == nullptr || !TakesValue(*option)) continue;
            // A value-taking letter at the end, as in "-rj", needs the next word: "-rj 4" skips 4,
            // and "-rj" last is an error.
            if (at + 1 == arg.size()) {
                if (!hasNext) return "option " + option->get_name() + " needs a value";
                ++i;
            }
            break;
        }
    }
    return {};
}

// A repeated option, e.g. -p given twice, is reported before any misuse is searched for.
std::string ArgumentMismatchText(const CLI::App& command, std::span<char* const> args) {
    for (const CLI::Option* option : command.get_options()) {
        if (option->count() > 1) return "option " + option->get_name() + " given twice";
    }
    return MisusedOption(command, args);
}

std::string ExtrasText(const CLI::App& command) {
    // The words the parser could not place. Only the first is named.
    const std::vector<std::string> extras = command.remaining();
    if (extras.empty()) return {};
    const std::string& first = extras.front();
    if (LooksLikeOption(first)) return "unknown option " + first;
    // Only the root app has no parent, so a leftover word there stands where a subcommand should
    // be, e.g. "bmptool resize".
    if (command.get_parent() == nullptr) return "unknown command '" + first + "'";
    return "unexpected argument '" + first + "'";
}

std::string ExclusionText(const CLI::App& command, std::span<const Exclusion> exclusions) {
    for (const Exclusion& pair : exclusions) {
        const CLI::Option* option = command.get_option_no_throw(pair.option);
        const CLI::Option* excluded = command.get_option_no_throw(pair.excluded);
        // Both options must have been counted. Looking up with no_throw lets the brightness table
        // be applied to any command without failing on names it lacks.
        if (option != nullptr && excluded != nullptr && option->count() > 0 && excluded->count() > 0) {
            return std::string(pair.option) + " excludes " + pair.excluded;
        }
    }
    return {};
}

std::string MissingArgumentText(const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) {
        // get_name(true) gives the positional's own name, so the first unfilled one in the order
        // added is named: "OUT is required" when only IN was given.
        if (option->get_required() && option->count() == 0) return option->get_name(true) + " is required";
    }
    return {};
}

// What was wrong, in one line. args are those after the subcommand's name.
std::string UsageErrorText(const CLI::ParseError& error, const CLI::App& command, const Problems& problems,
                           std::span<char* const> args) {
    std::string text;
    // Each CLI11 error type has its own helper. Each returns empty when it finds nothing, and the
    // generic line below is used then.
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        text = problems.First();
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        text = ExtrasText(command);
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        text = ArgumentMismatchText(command, args);
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        text = ExclusionText(command, kBrightnessExclusions);
    } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        text = MissingArgumentText(command);
    }
    return text.empty() ? "the arguments do not fit the command's usage" : text;
}

// The subcommand the arguments named, if the parser got that far.
const CLI::App* ChosenCommand(const CLI::App& app) {
    // parsed() is set once the parser met the subcommand's name, even if parsing then failed.
    for (const CLI::App* command : app.get_subcommands()) {
        if (command->parsed()) return command;
    }
    return nullptr;
}

// Joined at compile time with the version macro from the build.
constexpr const char* kVersionText = "bmptool " KORVEXA_VERSION;

// The order of the overview's command list.
constexpr const CommandText* kCommandTexts[] = {&kBrightnessText, &kInfoText, &kScaleText, &kDepthText, &kPasteText};

// The command line as a list of arguments, and the ones after a "--" that
// brightness takes as they are: its one list of arguments would otherwise
// end at the "--" (CLI11 gives a list the arguments before it only).
struct SplitArguments {
    // Pointers into the caller's argv, including the program and subcommand names, handed to
    // CLI11.
    std::vector<char*> parsed;
    // Copies of the words after the first "--", appended to brightness's list after parsing.
    std::vector<std::string> afterEnd;
};

// "bmptool brightness -- -a.bmp out.bmp 50" leaves parsed as "bmptool brightness" and afterEnd as
// "-a.bmp", "out.bmp", "50". A second "--" stays in afterEnd as a plain argument.
SplitArguments SplitAtEndOfOptions(std::span<char* const> args, bool split) {
    SplitArguments result{{args.begin(), args.end()}, {}};
    // Other subcommands keep "--" and leave it to CLI11.
    if (!split) return result;
    const auto end = std::ranges::find(result.parsed, kEndOfOptions);
    if (end == result.parsed.end()) return result;
    result.afterEnd.assign(end + 1, result.parsed.end());
    result.parsed.erase(end, result.parsed.end());
    return result;
}

class CommandLine {
public:
    // Builds the subcommand named, or all of them when none is (for the
    // overview, --version and the errors that name no subcommand): building
    // one costs as much as brightening a small file.
    explicit CommandLine(std::string_view named) {
        app_.set_help_flag("-h,--help", "show this help and exit");
        app_.set_version_flag("--version", kVersionText, "print the version and exit");
        // all is true when the first argument is no subcommand's name: no arguments, "--help",
        // "--version" or a mistyped name such as "resize".
        const bool all = std::ranges::none_of(kCommandTexts, [named](const CommandText* text) { return text->name == named; });
        const auto wanted = [&](const CommandText& text) { return all || text.name == named; };
        // The order of these calls fixes the order of texts_, commands_ and runs_, which share one
        // index.
        if (wanted(kBrightnessText)) Add(kBrightnessText, DescribeBrightness, brightness_, RunBrightness);
        if (wanted(kInfoText)) Add(kInfoText, DescribeInfo, info_, RunInfo);
        if (wanted(kScaleText)) Add(kScaleText, DescribeScale, scale_, RunScale);
        if (wanted(kDepthText)) Add(kDepthText, DescribeDepth, depth_, RunDepth);
        if (wanted(kPasteText)) Add(kPasteText, DescribePaste, paste_, RunPaste);
    }

    int Run(std::span<char* const> args) {
        // Only a first argument that is exactly "brightness" enables the split at "--".
        const bool brightness = args.size() > 1 && std::string_view(args[1]) == kBrightnessText.name;
        SplitArguments split = SplitAtEndOfOptions(args, brightness);
        try {
            // CLI11 takes the first pointer as the program name, so parsed keeps it.
            app_.parse(static_cast<int>(split.parsed.size()), split.parsed.data());
        } catch (const CLI::CallForHelp&) {
            // Thrown for -h or --help at any level; PrintHelp picks the help of whichever
            // subcommand was parsed.
            return PrintHelp();
        } catch (const CLI::CallForVersion&) {
            std::printf("%s\n", kVersionText);
            return kExitDone;
        } catch (const CLI::ParseError& error) {
            const CLI::App* command = ChosenCommand(app_);
            // The original args, not split.parsed, so MisusedOption still sees a "--" and stops
            // there. Skipping one more word drops the subcommand's name.
            const std::span<char* const> commandArgs = command != nullptr ? args.subspan(2) : args.subspan(1);
            return UsageError(command != nullptr ? command->get_name() : "",
                              UsageErrorText(error, command != nullptr ? *command : app_, problems_, commandArgs));
        }
        // Appended after parsing, so the words after "--" follow those before it, in the order
        // typed.
        if (brightness) {
            brightness_.arguments.insert(brightness_.arguments.end(), split.afterEnd.begin(), split.afterEnd.end());
        }
        for (std::size_t i = 0; i < commands_.size(); ++i) {
            // At most one subcommand is parsed; its run function gets its filled argument struct,
            // and its status is the process's.
            if (commands_[i]->parsed()) return runs_[i]();
        }
        // Reached when parsing succeeded but named no subcommand, e.g. "bmptool" with no
        // arguments.
        return UsageError("", "no command given");
    }

private:
    // Ties one subcommand's describe and run functions to the same argument member, so what the
    // parser fills is exactly what run reads.
    template <typename Arguments>
    void Add(const CommandText& text, void (*describe)(CLI::App&, Arguments&, Problems&), Arguments& arguments,
             int (*run)(const Arguments&)) {
        CLI::App& command = AddCommand(app_, text);
        describe(command, arguments, problems_);
        texts_.push_back(&text);
        commands_.push_back(&command);
        // Captures a reference to the member, so each run must happen while this CommandLine
        // lives, as it does inside Run.
        runs_.push_back([run, &arguments] { return run(arguments); });
    }

    // When no subcommand was parsed the overview is printed. It lists all commands from
    // kCommandTexts, so it does not depend on which were built.
    int PrintHelp() const {
        for (std::size_t i = 0; i < commands_.size(); ++i) {
            if (commands_[i]->parsed()) {
                std::fputs(CommandHelp(*texts_[i], *commands_[i]).c_str(), stdout);
                return kExitDone;
            }
        }
        std::fputs(OverviewHelp(kCommandTexts, app_).c_str(), stdout);
        return kExitDone;
    }

    CLI::App app_{"bmptool", "bmptool"};
    // One Problems for all subcommands. Only one subcommand is parsed per run, so First() belongs
    // to it.
    Problems problems_;
    // Filled by CLI11 through the references bound in the Describe functions while parse runs.
    BrightnessArguments brightness_;
    InfoArguments info_;
    ScaleArguments scale_;
    DepthArguments depth_;
    PasteArguments paste_;
    // texts_, commands_ and runs_ grow together in Add and are read by the same index.
    std::vector<const CommandText*> texts_;
    std::vector<const CLI::App*> commands_;
    std::vector<std::function<int()>> runs_;
};

}  // namespace

int RunCommandLine(std::span<char* const> args) {
    // The first argument, or empty text when there is none, picks which subcommands the
    // constructor builds.
    return CommandLine(args.size() > 1 ? std::string_view(args[1]) : std::string_view()).Run(args);
}

}  // namespace korvexa::cli
