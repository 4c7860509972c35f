// A small command-line parser: options with a long and/or one-character short
// name and a number of values, required options, options limited to a set of
// choices, one optional sub-command with options of its own, positional
// arguments, usage and help texts. Errors are collected as text for the caller
// to print; the parser itself never prints.
//
// Not thread-safe: a parser is configured, then parsed from one thread.
#ifndef QOR_ARGUMENT_PARSER_H
#define QOR_ARGUMENT_PARSER_H

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qor {

// One option. Values given for it are stored under name() in an Argument.
class ArgumentDef {
public:
    ArgumentDef() = default;
    ArgumentDef(const std::string& name, char shortName, const std::string& longName, int count,
                const std::string& description);
    virtual ~ArgumentDef() = default;

    // Kept for the caller's help texts; the parser never fills values from it.
    virtual void setDefault(const std::string& value) { default_ = value; }
    // Back to a new definition: empty texts, any number of values, optional.
    virtual void clear();
    // A definition needs a name and at least one of its two spellings.
    virtual bool isValid() const;
    // "[-s, --long]" (brackets only when optional).
    virtual std::string toUsage() const;
    // The option text without brackets, a tab and the description.
    virtual std::string toHelp() const;
    virtual std::unique_ptr<ArgumentDef> clone() const;
    // Whether a value given as a separate argument is accepted.
    virtual bool validate(const std::string& value) const;

    void setName(const std::string& name) { name_ = name; }
    // Taken only for a digit or an ASCII letter; anything else changes nothing.
    void setShortName(char c);
    // Taken only when it does not begin with '-'.
    void setLongName(const std::string& longName);
    // -1: any number of values.
    void setArgumentCount(int count) { count_ = count; }
    void setDescription(const std::string& description) { description_ = description; }
    void setRequired(bool required) { required_ = required; }

    const std::string& longName() const { return long_; }
    const std::string& shortName() const { return short_; }
    const std::string& name() const { return name_; }
    const std::string& defaultValue() const { return default_; }
    int argumentCount() const { return count_; }
    bool isRequired() const { return required_; }
    const std::string& description() const { return description_; }

protected:
    std::string optionText() const;

private:
    std::string long_;
    std::string short_;
    std::string name_;
    std::string default_;
    int count_ = -1;
    bool required_ = false;
    std::string description_;
};

// An option that takes one value out of a set of allowed values.
class ChoiceArgumentDef : public ArgumentDef {
public:
    ChoiceArgumentDef() { setArgumentCount(1); }

    // Adds the value to the choices when missing, then stores it as the default.
    void setDefault(const std::string& value) override;
    void clear() override;
    std::unique_ptr<ArgumentDef> clone() const override;
    bool validate(const std::string& value) const override { return isValidChoice(value); }

    void addChoice(const std::string& value) { choices_.insert(value); }
    bool isValidChoice(const std::string& value) const { return choices_.count(value) != 0; }

private:
    std::set<std::string> choices_;
};

// The values found by a parse.
class Argument {
public:
    // The option was given, with or without values.
    bool isSet(const std::string& name) const { return options_.count(name) != 0; }
    // The option's values in order; the empty list when it was not given.
    const std::vector<std::string>& getOptional(const std::string& name) const;
    const std::vector<std::string>& getPositional() const { return positional_; }
    // The sub-command named, empty when none was.
    const std::string& getCommandName() const { return command_; }
    void clear();

private:
    friend class ArgumentParser;
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> options_;
    std::string command_;
    std::vector<std::string> empty_;  // handed out for options not given
};

// A set of options with its own help; also a sub-command, named by its name.
class SubParser {
public:
    SubParser();
    SubParser(const SubParser& other);
    SubParser& operator=(const SubParser& other);

    void setName(const std::string& name) { name_ = name; }
    void setDescription(const std::string& description) { description_ = description; }
    // A non-empty help text replaces the generated help.
    void setHelp(const std::string& help) { help_ = help; }
    // -1: any number of positional arguments.
    void setPositionalCount(int count) { positional_count_ = count; }
    void setPositionalName(const std::string& name) { positional_name_ = name; }
    const std::string& name() const { return name_; }
    int positionalCount() const { return positional_count_; }

    // -1 for a definition that is not valid; otherwise a copy is kept and 0 returned.
    int addArgumentDef(const ArgumentDef& def);
    void clear();

    void printUsageLine(const std::string& program, std::ostream& out) const;
    void printDescriptionLine(std::ostream& out) const;
    void printRequiredArgumentHelp(std::ostream& out) const;
    void printOptionalArgumentHelp(std::ostream& out) const;
    void printHelp(const std::string& program, std::ostream& out) const;

    // Whether a token has the shape of an option: "-x..." or "--x...".
    static bool matchArgumentPrefix(const std::string& token);
    // The definition a token names (the built-in help option included), or
    // null. A long token "--name=value" also hands back its inline value.
    const ArgumentDef* findArgumentDef(const std::string& token, std::optional<std::string>& value) const;

    const std::vector<std::unique_ptr<ArgumentDef>>& definitions() const { return defs_; }

private:
    std::vector<std::unique_ptr<ArgumentDef>> defs_;
    std::string description_;
    std::string name_;
    std::string help_;
    int positional_count_ = -1;
    std::string positional_name_;
    ArgumentDef help_def_;
};

class ArgumentParser {
public:
    ArgumentParser();
    ArgumentParser(const ArgumentParser&) = delete;
    ArgumentParser& operator=(const ArgumentParser&) = delete;

    int addArgumentDef(const ArgumentDef& def) { return main_.addArgumentDef(def); }
    int addSubParser(const SubParser& sub);
    void setDescription(const std::string& description) { main_.setDescription(description); }
    void setHelp(const std::string& help) { main_.setHelp(help); }
    void setPositionalCount(int count) { main_.setPositionalCount(count); }
    void setProgramName(const std::string& program) { program_ = program; }

    // The arguments are argv[1] .. argv[argc-1].
    int parse(int argc, const char* const* argv, Argument& result);
    // 0, or -1 at the first error, whose message getLastErrorMessage() gives.
    int parse(const std::vector<std::string>& args, Argument& result);

    // The copyright line, an empty line, then the help of the sub-command
    // named `command` (the main parser's when none is).
    void printHelp(const std::string& command, std::ostream& out) const;
    void printCopyright(std::ostream& out) const;
    std::string getLastErrorMessage() const { return error_.str(); }

    void clear();
    void clearParserState();
    // Makes the sub-command named by the next argument the active one.
    void findActiveParserByCommand(Argument& result);

private:
    int parseOptions(const SubParser& parser, Argument& result);
    int parseArgumentDef(const ArgumentDef& def, Argument& result);
    int parsePositional(Argument& result);
    int validate(const SubParser& parser, const Argument& result);
    bool atEnd() const { return pos_ >= args_.size(); }

    SubParser main_;
    std::vector<SubParser> subs_;
    std::string program_;
    std::vector<std::string> args_;
    size_t pos_ = 0;
    int active_ = -1;
    std::stringstream error_;
};

}  // namespace qor

#endif
