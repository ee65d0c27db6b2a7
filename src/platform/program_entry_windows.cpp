// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_entry.h"
#include "platform/utf16.h"

namespace {

// Usage errors exit with 2, as the programs here and most others do.
constexpr int kExitUsage = 2;

std::optional<std::string> ArgumentInUtf8(const wchar_t* argument) {
    const std::wstring_view wide(argument);
    return korvexa::platform::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The console shows the program's UTF-8 text for as long as it runs, and
// its own code page again afterwards.
class Utf8Console {
public:
    Utf8Console() : previous_(::GetConsoleOutputCP()) {
        if (previous_ != 0) ::SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_ != 0) ::SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    const Utf8Console console;
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> argument = ArgumentInUtf8(argv[i]);
        if (!argument) {
            std::fprintf(stderr,
                         "argument %d holds an unpaired surrogate, which no UTF-8 text can carry: such a name cannot "
                         "be given on this command line\n",
                         i);
            return kExitUsage;
        }
        arguments.push_back(std::move(*argument));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    return korvexa::platform::ProgramMain(pointers);
}
