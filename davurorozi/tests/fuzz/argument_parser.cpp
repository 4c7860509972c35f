// Fuzzes command-line parsing: the input is split at NUL bytes into
// arguments. A parse either succeeds with every required option given or
// fails with a message; help and usage print for any state.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qor_argument_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }

    qor::ArgumentParser parser;
    qor::ArgumentDef folder("log_folder", 'l', "log_folder", -1, "folder");
    folder.setRequired(true);
    parser.addArgumentDef(folder);
    parser.addArgumentDef(qor::ArgumentDef("count", 'c', "", 2, "two values"));
    qor::ChoiceArgumentDef level;
    level.setName("level");
    level.setLongName("level");
    level.addChoice("3");
    level.setDefault("7");
    parser.addArgumentDef(level);
    qor::SubParser sub;
    sub.setName("run");
    sub.setPositionalCount(1);
    sub.addArgumentDef(qor::ArgumentDef("fast", 'f', "fast", 0, "quickly"));
    parser.addSubParser(sub);

    qor::Argument result;
    const int rc = parser.parse(args, result);
    if (rc == 0) {
        if (!result.isSet("log_folder") || !parser.getLastErrorMessage().empty()) abort();
        if (result.isSet("count") && result.getOptional("count").size() != 2) abort();
        if (result.getCommandName() == "run" && result.getPositional().size() != 1) abort();
    } else if (rc != -1 || parser.getLastErrorMessage().empty()) {
        abort();
    }
    std::ostringstream out;
    parser.printHelp(result.getCommandName(), out);
    return 0;
}
