// kubrix-cli: the headless command-line tool. It links the core only, so it
// runs without a display.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "Usage: kubrix-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  --help       show this help and exit\n"
    "  --version    print the version and exit\n";

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setApplicationName("Kubrix");

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-v") {
        std::printf("kubrix-cli %s\n", KUBRIX_VERSION);
        return 0;
    }
    std::fprintf(stderr, "kubrix-cli: unknown command '%s' (try --help)\n", cmd.c_str());
    return 2;
}
