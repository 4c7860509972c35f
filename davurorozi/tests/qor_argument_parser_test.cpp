// The command-line parser: what a parse records, its exact error texts, and
// the usage and help the bridge prints.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "qor_argument_parser.h"

namespace {

using Strings = std::vector<std::string>;

// The bridge's three options, each required with any number of values.
void AddBridgeOptions(qor::ArgumentParser& parser) {
    // The one word serves both as the key looked up in the result and as the "--" spelling. No
    // short name is set, which is why "-log_folder" is refused in the table below. The list order
    // also fixes the order of the options in the expected usage and help text.
    for (const char* name : {"log_folder", "info_folder", "log_level"}) {
        qor::ArgumentDef def;
        def.setName(name);
        def.setLongName(name);
        def.setRequired(true);
        def.setDescription(std::string("the ") + name);
        // ASSERT_EQ returns without a value, so this helper must return void. A failure here
        // leaves the helper only, and the calling test goes on.
        ASSERT_EQ(0, parser.addArgumentDef(def));
    }
}

// One row of a parse table, shared by two tests. Each row runs on a newly built parser, so rows
// can be added or reordered without affecting one another.
struct ParseCase {
    const char* what;
    Strings args;
    int rc;
    // Compared as the whole text, so a trailing newline counts: some messages end with one and
    // others do not. A successful parse expects the empty string.
    const char* error;
    // option name -> values expected ("-" as the first value: not given)
    std::vector<std::pair<std::string, Strings>> options;
    Strings positional;
    // Read by the second table only. With -1, rows with no positional argument and with one both
    // pass; with 2, the three words "p", "q", "r" are refused.
    int positional_count = -1;
};

TEST(ArgumentParser, BridgeOptionsTable) {
    // Required means present, not filled: "--info_folder" directly followed by "--log_level"
    // passes with no value. An inline value is split at the first equals sign, so
    // "--log_folder=/x=y" yields "/x=y". The help option is not defined by the helper; the parser
    // brings it along under the name "help".
    const std::vector<ParseCase> cases = {
        {"an option followed by another records no values and passes",
         {"--log_folder", "--info_folder", "i", "--log_level", "7"}, 0, "",
         {{"log_folder", {}}, {"info_folder", {"i"}}, {"log_level", {"7"}}}, {}},
        {"values run up to the next option",
         {"--log_folder", "a", "b", "--info_folder", "c", "--log_level", "4"}, 0, "",
         {{"log_folder", {"a", "b"}}, {"info_folder", {"c"}}}, {}},
        {"an inline value after an equals sign",
         {"--log_folder=/x=y", "--info_folder", "--log_level"}, 0, "", {{"log_folder", {"/x=y"}}}, {}},
        {"one dash means a short name",
         {"-log_folder", "a"}, -1, "Argument '-log_folder': '-log_folder' is not a valid argument\n", {}, {}},
        {"an unknown long option", {"--nope"}, -1, "Argument '--nope': '--nope' is not a valid argument\n", {}, {}},
        {"a missing required option",
         {"--log_folder", "a", "--info_folder", "b"}, -1, "Argument 'log_level': Required argument", {}, {}},
        {"the help option is an option like any other, values and all",
         {"-h", "x", "--log_folder", "--info_folder", "--log_level", "--help"}, 0, "",
         {{"help", {"x"}}}, {}},
    };
    for (const auto& c : cases) {
        // Adds the row's description to the message of any check that fails in this pass of the
        // loop.
        SCOPED_TRACE(c.what);
        qor::ArgumentParser parser;
        AddBridgeOptions(parser);
        qor::Argument result;
        EXPECT_EQ(c.rc, parser.parse(c.args, result));
        EXPECT_EQ(c.error, parser.getLastErrorMessage());
        for (const auto& [name, values] : c.options) {
            // getOptional gives an empty list both for an option without values and for one not
            // given, so only isSet tells the two apart. Rows that expect an error list no options
            // and skip this loop.
            EXPECT_TRUE(result.isSet(name)) << name;
            EXPECT_EQ(values, result.getOptional(name)) << name;
        }
        EXPECT_EQ(c.positional, result.getPositional());
    }
}

// Counts, choices, dashes and positional arguments on a parser of its own.
TEST(ArgumentParser, CountsChoicesAndPositionalTable) {
    // The value count decides where words go: in "-n 1 p q" the option takes "1", and "p" and "q"
    // become positional. In "-n - --" the lone dash fills the option's single place, which leaves
    // "--" as positional. Choices are checked for a separate value but not for one after an equals
    // sign, so "--mode loud" fails where "--mode=loud" passes.
    const std::vector<ParseCase> cases = {
        {"a count-1 option given twice fails at the second",
         {"-n", "1", "-n", "2"}, -1, "Argument 'number': Expect 1 argument(s)\n", {}, {}},
        {"a count-1 option takes one value, the rest is positional",
         {"-n", "1", "p", "q"}, 0, "", {{"number", {"1"}}}, {"p", "q"}, 2},
        {"a count-1 option given with no value",
         {"-n"}, -1, "Argument 'number': Expect 1 arguments, but threre are 0", {}, {}},
        {"a separate value outside the choices is refused",
         {"--mode", "loud"}, -1, "Argument 'mode': 'loud' is not a valid argument\n", {}, {}},
        {"an inline value outside the choices is taken as it is",
         {"--mode=loud"}, 0, "", {{"mode", {"loud"}}}, {}},
        {"the default joins the choices", {"--mode", "quiet"}, 0, "", {{"mode", {"quiet"}}}, {}},
        {"a lone dash and two dashes are values",
         {"-n", "-", "--"}, 0, "", {{"number", {"-"}}}, {"--"}},
        {"a dash and a digit is an option",
         {"-5"}, -1, "Argument '-5': '-5' is not a valid argument\n", {}, {}},
        {"three dashes are not an option: a positional argument", {"---x"}, 0, "", {}, {"---x"}},
        {"an option among positional arguments",
         {"p", "-n", "1"}, -1, "Global: '-n' is not a valid positional argument", {}, {}},
        {"too many positional arguments",
         {"p", "q", "r"}, -1, "Global: Expect 2 remainders, but threre are 3", {}, {}, 2},
        {"not given: the empty list", {"p", "q"}, 0, "", {}, {"p", "q"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qor::ArgumentParser parser;
        // The long name is empty, so only "-n" reaches this option, while results and error texts
        // use "number".
        ASSERT_EQ(0, parser.addArgumentDef(qor::ArgumentDef("number", 'n', "", 1, "a number")));
        qor::ChoiceArgumentDef mode;
        mode.setName("mode");
        mode.setLongName("mode");
        mode.addChoice("normal");
        // Setting the default also admits it as a choice: "quiet" is never passed to addChoice,
        // yet "--mode quiet" has to parse.
        mode.setDefault("quiet");
        ASSERT_EQ(0, parser.addArgumentDef(mode));
        parser.setPositionalCount(c.positional_count);
        qor::Argument result;
        EXPECT_EQ(c.rc, parser.parse(c.args, result));
        EXPECT_EQ(c.error, parser.getLastErrorMessage());
        // After a failed parse only the return code and the message are checked, not what the
        // result holds.
        if (c.rc != 0) continue;
        for (const auto& [name, values] : c.options) EXPECT_EQ(values, result.getOptional(name)) << name;
        EXPECT_EQ(c.positional, result.getPositional());
        // A name that was never defined can be queried too: it counts as not set and has an empty
        // list.
        EXPECT_FALSE(result.isSet("absent"));
        EXPECT_TRUE(result.getOptional("absent").empty());
    }
}

TEST(ArgumentParser, SubCommandsHaveOptionsOfTheirOwn) {
    qor::ArgumentParser parser;
    // A count of 0 makes this a plain flag, so in "-v push" the word "push" is not taken as its
    // value and can still select the sub-command.
    ASSERT_EQ(0, parser.addArgumentDef(qor::ArgumentDef("verbose", 'v', "verbose", 0, "more lines")));
    qor::SubParser push;
    push.setName("push");
    push.setPositionalCount(1);
    qor::ArgumentDef force("force", 'f', "force", 0, "overwrite");
    force.setRequired(true);
    ASSERT_EQ(0, push.addArgumentDef(force));
    ASSERT_EQ(0, parser.addSubParser(push));

    qor::Argument result;
    // "-v" is read by the main parser, "push" switches to the sub-parser, and that one reads "-f"
    // and "file". Options from both levels end up in the same result.
    ASSERT_EQ(0, parser.parse(Strings{"-v", "push", "-f", "file"}, result)) << parser.getLastErrorMessage();
    EXPECT_EQ("push", result.getCommandName());
    EXPECT_TRUE(result.isSet("verbose"));
    EXPECT_TRUE(result.isSet("force"));
    EXPECT_EQ(Strings{"file"}, result.getPositional());

    // The sub-command's required option and its positional count are checked.
    EXPECT_EQ(-1, parser.parse(Strings{"push", "file"}, result));
    EXPECT_EQ("Argument 'force': Required argument", parser.getLastErrorMessage());
    EXPECT_EQ(-1, parser.parse(Strings{"push", "-f"}, result));
    EXPECT_EQ("Global: Expect 1 remainders, but threre are 0", parser.getLastErrorMessage());
    // A main option after the sub-command is not the sub-command's.
    EXPECT_EQ(-1, parser.parse(Strings{"push", "-v"}, result));
    EXPECT_EQ("Argument '-v': '-v' is not a valid argument\n", parser.getLastErrorMessage());
    // Any other word is positional, and a later parse forgets the earlier error.
    ASSERT_EQ(0, parser.parse(Strings{"pull"}, result));
    // The same result object held "push" after the first parse, so an empty name here shows that
    // it does not carry over.
    EXPECT_EQ("", result.getCommandName());
    EXPECT_EQ("", parser.getLastErrorMessage());
}

TEST(ArgumentParser, DefinitionsAndTheirTexts) {
    qor::ArgumentDef def;
    // A dash or a percent sign is refused as a short name, and so is a long name that begins with
    // a dash. The setters drop such values, and a name alone does not make a definition valid.
    def.setShortName('-');
    def.setShortName('%');
    def.setLongName("-bad");
    def.setName("x");
    EXPECT_FALSE(def.isValid()) << "neither spelling was taken";
    qor::ArgumentParser parser;
    EXPECT_EQ(-1, parser.addArgumentDef(def));

    def.setShortName('x');
    // Square brackets mark an optional argument; they vanish once the definition is required.
    EXPECT_EQ("[-x]", def.toUsage());
    def.setLongName("extra");
    def.setDescription("an extra");
    EXPECT_EQ("[-x, --extra]", def.toUsage());
    def.setRequired(true);
    EXPECT_EQ("-x, --extra", def.toUsage());
    EXPECT_EQ("-x, --extra\tan extra", def.toHelp());
    def.clear();
    EXPECT_FALSE(def.isValid());
    EXPECT_EQ(-1, def.argumentCount());

    qor::ChoiceArgumentDef choice;
    choice.addChoice("a");
    // A choice definition takes one value without being told so, and returns to 1 after clear,
    // where a plain definition goes to -1.
    EXPECT_EQ(1, choice.argumentCount());
    // The copy is held through the base type, so refusing "b" proves that both the overridden
    // check and the list of choices were cloned.
    std::unique_ptr<qor::ArgumentDef> copy = choice.clone();
    EXPECT_TRUE(copy->validate("a"));
    EXPECT_FALSE(copy->validate("b")) << "a clone keeps its kind";
    choice.clear();
    EXPECT_FALSE(choice.isValidChoice("a"));
    EXPECT_EQ(1, choice.argumentCount());
}

TEST(ArgumentParser, BridgeUsageAndHelp) {
    qor::ArgumentParser parser;
    AddBridgeOptions(parser);
    std::ostringstream out;
    // An empty command name asks for the help of the main parser.
    parser.printHelp("", out);

    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 100 stands for 2000. The year is worked out at run time because
    // the first line of the help ends its range with the current one.
    const std::string year = std::to_string(local.tm_year + 1900);
    const std::string text = out.str();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(std::string::npos, first.find("Copyright"));
    EXPECT_NE(std::string::npos, first.find("-" + year)) << "the years end with this one";

    // The first line is checked loosely above and reused here, so everything after it can be
    // compared exactly.
    EXPECT_EQ(first + "\n\n"
                  "Usage: PROGRAM --log_folder --info_folder --log_level [-h, --help] \n"
                  "\n"
                  "Required arguments: \n"
                  "    --log_folder\tthe log_folder\n"
                  "    --info_folder\tthe info_folder\n"
                  "    --log_level\tthe log_level\n"
                  "\n"
                  "Optional arguments: \n"
                  "    -h, --help\tShow this help message\n"
                  "\n"
                  "\n",
              text);

    // A help text replaces the generated one; a positional name shows in the usage.
    qor::SubParser sub;
    sub.setName("run");
    sub.setPositionalCount(1);
    sub.setDescription("runs things");
    std::ostringstream usage;
    sub.printUsageLine("prog", usage);
    // Without a positional name the usage falls back to "<arguments>".
    EXPECT_EQ("Usage: prog run [-h, --help] <arguments> \n", usage.str());
    sub.setPositionalName("file");
    // Empties the stream, so that the next comparison sees the second usage line alone.
    usage.str("");
    sub.printUsageLine("prog", usage);
    EXPECT_EQ("Usage: prog run [-h, --help] <file> \n", usage.str());
    parser.addSubParser(sub);
    // The same object is renamed and added again. Help for "run" must still work below, so the
    // parser may not depend on later changes to the object it was given.
    sub.setName("own");
    sub.setHelp("see the manual");
    parser.addSubParser(sub);
    std::ostringstream own;
    parser.printHelp("own", own);
    EXPECT_EQ(first + "\n\nsee the manual\n", own.str());
    std::ostringstream run;
    parser.printHelp("run", run);
    EXPECT_NE(std::string::npos, run.str().find("Usage: PROGRAM run [-h, --help] <file> \nruns things\n\n"));
}

}  // namespace
