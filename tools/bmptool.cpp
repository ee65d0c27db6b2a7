// bmptool: the image component on the command line. Each subcommand is a
// thin layer over the component's own operations: load, one operation,
// save. Exit codes are the same for all of them (see kOverview).

#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "batch_run.h"
#include "cli_support.h"
#include "commands.h"
#include "ops/diagnostics.h"
#include "platform/program_entry.h"

namespace {

using namespace korvexa::cli;

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the arguments, after "bmptool NAME"; one line per form
    std::string_view summary;   // one line for the overview
    std::string_view details;   // the rest of the subcommand's help
    std::span<const CommandOption> options;
    int (*run)(const Arguments&);
};

constexpr CommandOption kJsonFlag[] = {{"--json"}};
constexpr CommandOption kGrayFlag[] = {{"--gray"}};
constexpr CommandOption kKeyOption[] = {{"--key", 0, true}};

const Command kCommands[] = {
    {"brightness",
     "IN OUT PERCENT\n"
     "-p PERCENT (-o DIR | --in-place) [-j N] [-r] [-f] [--[no-]progress] FILE|DIR...",
     "scale red, green, blue of every pixel by PERCENT / 100",
     "Loads IN, multiplies red, green and blue of every pixel by PERCENT / 100\n"
     "(clamped to 0..255) and saves OUT at the depth of IN, as the module's\n"
     "BMPBrightness does. PERCENT is a whole number: 100 keeps the image, 0 and\n"
     "below make it black, 200 doubles every channel. At 1, 4 and 8 bits the\n"
     "colour table stays: each pixel becomes its nearest table colour. IN - reads\n"
     "standard input, OUT - writes standard output (not a terminal).\n"
     "\n"
     "The second form brightens many files, several at a time:\n"
     "  -p, --percent PERCENT  the brightness, as above\n"
     "  -o, --output-dir DIR   write each output below DIR (made when missing),\n"
     "                         at the input's path relative to the DIR argument\n"
     "                         it came from (a FILE argument: its name)\n"
     "      --in-place         or rewrite each input itself\n"
     "  -j, --jobs N           N files at a time (default: the processors this\n"
     "                         process may use)\n"
     "  -r, --recursive        take the subfolders of each DIR too (a DIR gives\n"
     "                         its files named *.bmp, in any case)\n"
     "  -f, --force            overwrite outputs that exist (else they are kept\n"
     "                         and reported)\n"
     "      --progress         show a progress line on stderr even when it is\n"
     "                         not a terminal; --no-progress: never\n"
     "A file that fails is reported with its reason and the others go on; a\n"
     "summary follows on stderr. Exit status: 0 all brightened; 3 some output\n"
     "not saved (this wins over 1); 1 some input refused; 2 usage error.\n",
     BrightnessOptions(), RunBrightness},
    {"info", "[--json] FILE...", "the header fields of each FILE, and whether it loads",
     "For each FILE, the header fields (type, file size, pixel offset, header\n"
     "size and kind, width, height and orientation, depth, compression, bit-field\n"
     "masks, image size, resolution in pixels per metre and dots per inch,\n"
     "colours used) and whether the loader accepts the file, with the reason when\n"
     "it does not. --json prints one JSON array with an object per file. Exit\n"
     "status 0 when every FILE loads, else 1.\n",
     kJsonFlag, RunInfo},
    {"scale", "IN OUT MODE VALUE", "bilinear rescale: P percent, W width, H height, F fit",
     "Rescales IN by bilinear interpolation and saves OUT at 24 bits. MODE is one\n"
     "letter, in either case:\n"
     "  P  both sides scaled by VALUE percent\n"
     "  W  width VALUE, the height in proportion\n"
     "  H  height VALUE, the width in proportion\n"
     "  F  the longer side becomes VALUE\n"
     "A side that would be below 1 pixel becomes 1. A MODE letter the component\n"
     "does not accept is a usage error (exit 2), reported in the component's own\n"
     "words. A new size beyond what an image can hold (2^28 pixels) is a fault\n"
     "of the data, not of the command line: exit 1 with the reason.\n",
     {}, RunScale},
    {"depth", "IN OUT BITS [--gray]", "save at another colour depth (a gray table: --gray)",
     "Loads IN, sets the colour depth to BITS (1, 2, 4, 8, 16, 24 or 32) and saves\n"
     "OUT. At 1, 2, 4 and 8 bits the standard colour table is used, or with --gray\n"
     "a table of evenly spaced grays, and each pixel is stored as its nearest table\n"
     "colour. Another BITS, or --gray at 16, 24 or 32 bits, is a usage error.\n",
     kGrayFlag, RunDepth},
    {"paste", "BASE OVERLAY OUT X Y [--key RRGGBB]", "copy OVERLAY onto BASE at column X, row Y",
     "Loads BASE and OVERLAY, copies all of OVERLAY onto BASE so that its\n"
     "top-left pixel lands at column X, row Y (0, 0 is the top-left corner), and\n"
     "saves OUT at the depth of BASE. What falls beyond the right or bottom edge\n"
     "is left out; columns or rows placed left of or above BASE land on its\n"
     "first column or row. With --key, overlay pixels of that colour (six hex\n"
     "digits, red green blue, e.g. ff00ff) are not copied.\n",
     kKeyOption, RunPaste},
};

constexpr std::string_view kOverviewHead =
    "usage: bmptool COMMAND ARGUMENTS...\n"
    "       bmptool COMMAND --help\n"
    "       bmptool --help | --version\n"
    "\n"
    "Reads BMP files at 1, 2, 4, 8, 16, 24 and 32 bits (top-down, RLE, bit\n"
    "fields with alpha, OS/2 headers too) and writes them uncompressed.\n"
    "A file named - is standard input where a file is read, standard output\n"
    "where one is written.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kExitStatus =
    "\n"
    "Exit status:\n"
    "  0  done (in a batch: every file)\n"
    "  1  an input did not load (the reason on stderr; no output is written);\n"
    "     for scale also: the new size is beyond what an image can hold;\n"
    "     in a batch: some input did not load, and every output was saved\n"
    "  2  usage error (the usage on stderr)\n"
    "  3  the output could not be saved (the reason on stderr); an existing\n"
    "     output keeps its bytes, unless a rewrite in place broke off part-way;\n"
    "     in a batch: some output was not saved, whatever else happened\n";

// Calls line for each line of a command's synopsis.
template <typename Line>
void ForEachSynopsis(const Command& command, Line line) {
    std::string_view rest = command.synopsis;
    for (;;) {
        const auto end = rest.find('\n');
        line(rest.substr(0, end));
        if (end == std::string_view::npos) return;
        rest.remove_prefix(end + 1);
    }
}

void PrintOverview(std::FILE* stream) {
    std::fprintf(stream, "%.*s", static_cast<int>(kOverviewHead.size()), kOverviewHead.data());
    for (const Command& command : kCommands) {
        bool first = true;
        ForEachSynopsis(command, [&](std::string_view synopsis) {
            const std::string call = std::string(command.name) + " " + std::string(synopsis);
            if (first && call.size() <= 41) {
                std::fprintf(stream, "  %-41s %.*s\n", call.c_str(), static_cast<int>(command.summary.size()),
                             command.summary.data());
            } else {
                std::fprintf(stream, "  %s\n", call.c_str());
            }
            first = false;
        });
    }
    std::fprintf(stream, "%.*s", static_cast<int>(kExitStatus.size()), kExitStatus.data());
}

void PrintUsage(const Command& command, std::FILE* stream, bool withDetails) {
    bool first = true;
    ForEachSynopsis(command, [&](std::string_view synopsis) {
        std::fprintf(stream, "%s bmptool %.*s %.*s\n", first ? "usage:" : "      ", static_cast<int>(command.name.size()),
                     command.name.data(), static_cast<int>(synopsis.size()), synopsis.data());
        first = false;
    });
    if (withDetails) {
        std::fprintf(stream, "\n%.*s", static_cast<int>(command.details.size()), command.details.data());
        std::fprintf(stream, "%.*s", static_cast<int>(kExitStatus.size()), kExitStatus.data());
    }
}

// Output that could not be written (a full disk, a closed pipe) turns a
// success into a failure to save.
int Finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("bmptool: cannot write to standard output\n", stderr);
        return status == kExitDone ? kExitSaveFailed : status;
    }
    return status;
}

// The component's diagnostic texts (an unknown rescale mode) go to stderr
// as they are; they end in their own newline.
void DiagnosticToStderr(const char* text) { std::fputs(text, stderr); }

int Run(std::span<char* const> args) {
    korvexa::SetDiagnosticSink(DiagnosticToStderr);
    if (args.size() < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    const std::string_view name = args[1];
    if (name == "--help") {
        PrintOverview(stdout);
        return Finish(kExitDone);
    }
    if (name == "--version") {
        std::printf("bmptool %s\n", KORVEXA_VERSION);
        return Finish(kExitDone);
    }
    for (const Command& command : kCommands) {
        if (command.name != name) continue;
        const Arguments parsed = SplitArguments(args.subspan(2), command.options);
        if (parsed.help) {
            PrintUsage(command, stdout, true);
            return Finish(kExitDone);
        }
        const int status = parsed.error.empty() ? command.run(parsed) : UsageError(parsed.error);
        if (status == kExitUsage) PrintUsage(command, stderr, false);
        return Finish(status);
    }
    UsageError("unknown command '" + std::string(name) + "'");
    PrintOverview(stderr);
    return kExitUsage;
}

}  // namespace

// No exception leaves a subcommand: the component reports its failures as
// results, and memory that runs out anywhere else means the output was not
// saved. The system's entry point (main, or wmain on Windows) calls this.
int korvexa::platform::ProgramMain(std::span<char* const> args) {
    try {
        return Run(args);
    } catch (const std::bad_alloc&) {
        std::fputs("bmptool: out of memory\n", stderr);
    } catch (...) {
        std::fputs("bmptool: internal error\n", stderr);
    }
    return kExitSaveFailed;
}
