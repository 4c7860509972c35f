// Command-line parsing for the helper programs. The error texts are fixed:
// programs print them as they stand and scripts may match them.
#include "qor_argument_parser.h"

#include <ctime>

namespace qor {

// ---- ArgumentDef --------------------------------------------------------

ArgumentDef::ArgumentDef(const std::string& name, char shortName, const std::string& longName, int count,
                         const std::string& description)
    : name_(name), count_(count), description_(description) {
    // Both names go through the setters, so a name they refuse stays empty here instead of
    // failing; isValid() then tells whether a usable name is left.
    setShortName(shortName);
    setLongName(longName);
}

void ArgumentDef::clear() {
    long_.clear();
    short_.clear();
    name_.clear();
    default_.clear();
    count_ = -1;
    required_ = false;
    description_.clear();
}

// Any character other than an ASCII letter or digit is ignored and the previous short name stays,
// so '\0' can stand for "no short name" in the constructor but does not erase one set earlier.
void ArgumentDef::setShortName(char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (digit || letter) short_.assign(1, c);
}

// A leading '-' is refused because matchArgumentPrefix() does not take a token with three dashes
// as an option, so such a name could never be matched. An empty string does erase the long name.
void ArgumentDef::setLongName(const std::string& longName) {
    if (longName.empty() || longName[0] != '-') long_ = longName;
}

bool ArgumentDef::isValid() const { return !name_.empty() && (!long_.empty() || !short_.empty()); }

std::string ArgumentDef::optionText() const {
    if (long_.empty()) return "-" + short_;
    if (short_.empty()) return "--" + long_;
    return "-" + short_ + ", --" + long_;
}

std::string ArgumentDef::toUsage() const {
    if (required_) return optionText();
    return "[" + optionText() + "]";
}

std::string ArgumentDef::toHelp() const { return optionText() + "\t" + description_; }

// Copies exactly this class; a derived definition has to override clone(), or its extra state and
// its validate() are lost when a SubParser stores it.
std::unique_ptr<ArgumentDef> ArgumentDef::clone() const { return std::make_unique<ArgumentDef>(*this); }

bool ArgumentDef::validate(const std::string&) const { return true; }

// ---- ChoiceArgumentDef --------------------------------------------------

void ChoiceArgumentDef::setDefault(const std::string& value) {
    // The default is registered as a choice first, so it is among the accepted values.
    addChoice(value);
    ArgumentDef::setDefault(value);
}

void ChoiceArgumentDef::clear() {
    ArgumentDef::clear();
    // The base clear() has just set the count to -1 (any number), while a choice takes a single
    // value.
    setArgumentCount(1);
    choices_.clear();
}

std::unique_ptr<ArgumentDef> ChoiceArgumentDef::clone() const { return std::make_unique<ChoiceArgumentDef>(*this); }

// ---- Argument -----------------------------------------------------------

const std::vector<std::string>& Argument::getOptional(const std::string& name) const {
    auto it = options_.find(name);
    // An option that was not given and one given without values both yield an empty list here;
    // only the presence of an entry in options_ separates them.
    return it == options_.end() ? empty_ : it->second;
}

void Argument::clear() {
    positional_.clear();
    options_.clear();
    command_.clear();
}

// ---- SubParser ----------------------------------------------------------

SubParser::SubParser() : help_def_("help", 'h', "help", -1, "Show this help message") {}

// Delegates first so that help_def_ is built; the assignment does not copy it, since the default
// constructor gives each parser the same one.
SubParser::SubParser(const SubParser& other) : SubParser() { *this = other; }

SubParser& SubParser::operator=(const SubParser& other) {
    // Without this check, self-assignment would destroy the definitions before they are cloned.
    if (this == &other) return *this;
    defs_.clear();
    for (const auto& d : other.defs_) defs_.push_back(d->clone());
    description_ = other.description_;
    name_ = other.name_;
    help_ = other.help_;
    positional_count_ = other.positional_count_;
    positional_name_ = other.positional_name_;
    return *this;
}

// Stores a clone, so the caller keeps its own object and later changes to it have no effect here.
// Duplicates are accepted; findArgumentDef() returns the one added first.
int SubParser::addArgumentDef(const ArgumentDef& def) {
    if (!def.isValid()) return -1;
    defs_.push_back(def.clone());
    return 0;
}

void SubParser::clear() {
    defs_.clear();
    description_.clear();
    name_.clear();
    help_.clear();
    // A negative count turns off the check of the number of positional arguments in
    // ArgumentParser::parse().
    positional_count_ = -1;
    positional_name_.clear();
}

void SubParser::printUsageLine(const std::string& program, std::ostream& out) const {
    out << "Usage: " << program << " ";
    if (!name_.empty()) out << name_ << " ";
    for (const auto& d : defs_) out << d->toUsage() << " ";
    out << help_def_.toUsage() << " ";
    if (positional_count_ > 0) out << "<" << (positional_name_.empty() ? "arguments" : positional_name_) << "> ";
    out << "\n";
}

void SubParser::printDescriptionLine(std::ostream& out) const {
    if (!description_.empty()) out << description_ << "\n";
}

void SubParser::printRequiredArgumentHelp(std::ostream& out) const {
    out << "Required arguments: \n";
    for (const auto& d : defs_) {
        if (d->isRequired()) out << "    " << d->toHelp() << "\n";
    }
    out << "\n";
}

void SubParser::printOptionalArgumentHelp(std::ostream& out) const {
    out << "Optional arguments: \n";
    for (const auto& d : defs_) {
        if (!d->isRequired()) out << "    " << d->toHelp() << "\n";
    }
    out << "    " << help_def_.toHelp() << "\n";
    out << "\n";
}

void SubParser::printHelp(const std::string& program, std::ostream& out) const {
    // A custom help text replaces the whole generated page, including the usage line.
    if (!help_.empty()) {
        out << help_ << "\n";
        return;
    }
    printUsageLine(program, out);
    printDescriptionLine(out);
    out << "\n";
    printRequiredArgumentHelp(out);
    printOptionalArgumentHelp(out);
    out << "\n";
}

// One dash needs at least one more character and two dashes need a name, so "-", "--" and "---x"
// count as plain words. "-5" looks like an option and therefore cannot be passed as a separate
// value.
bool SubParser::matchArgumentPrefix(const std::string& token) {
    if (token.size() >= 2 && token[0] == '-' && token[1] != '-') return true;
    return token.size() >= 3 && token[0] == '-' && token[1] == '-' && token[2] != '-';
}

// Returns a pointer into this parser, valid only while its definitions stay unchanged, or null for
// an unknown option. Only the long form is split, at the first '=': "--out=a=b" gives name "out"
// and value "a=b", and "--out=" gives a value that is set but empty. A short token is compared
// whole, so "-ab" is not read as "-a -b".
const ArgumentDef* SubParser::findArgumentDef(const std::string& token, std::optional<std::string>& value) const {
    value.reset();
    if (!matchArgumentPrefix(token)) return nullptr;
    const bool longForm = token[1] == '-';
    std::string name;
    if (longForm) {
        const size_t eq = token.find('=', 2);
        if (eq == std::string::npos) {
            name = token.substr(2);
        } else {
            name = token.substr(2, eq - 2);
            value = token.substr(eq + 1);
        }
    } else {
        name = token.substr(1);
    }
    auto names = [&](const ArgumentDef& d) {
        return longForm ? (!d.longName().empty() && d.longName() == name)
                        : (!d.shortName().empty() && d.shortName() == name);
    };
    for (const auto& d : defs_) {
        if (names(*d)) return d.get();
    }
    // The built-in help comes last, so a definition that uses "h" or "help" itself takes
    // precedence.
    if (names(help_def_)) return &help_def_;
    value.reset();
    return nullptr;
}

// ---- ArgumentParser -----------------------------------------------------

ArgumentParser::ArgumentParser() : program_("PROGRAM") {}

int ArgumentParser::addSubParser(const SubParser& sub) {
    subs_.push_back(sub);
    return 0;
}

void ArgumentParser::clear() {
    main_.clear();
    program_ = "PROGRAM";
    clearParserState();
    error_.seekg(0);
    error_.clear();
}

void ArgumentParser::clearParserState() {
    args_.clear();
    pos_ = 0;
    active_ = -1;
}

int ArgumentParser::parse(int argc, const char* const* argv, Argument& result) {
    std::vector<std::string> args;
    // argv[0], the program name, is skipped. A null entry becomes an empty string, because
    // std::string cannot be built from a null pointer.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return parse(args, result);
}

// The order is fixed: main options, command, the command's options, positional words, then the
// checks that need the complete result. On -1 the result may be partly filled. Help is an ordinary
// option here; nothing is printed, so the caller has to look for it and call printHelp().
int ArgumentParser::parse(const std::vector<std::string>& args, Argument& result) {
    args_ = args;
    pos_ = 0;
    active_ = -1;
    // Each parse starts with an empty error text, so getLastErrorMessage()
    // names this parse's error and never an earlier one.
    error_.str(std::string());
    // str() replaces only the text; this resets the stream's state flags, as a failed stream would
    // ignore later writes.
    error_.clear();
    result.clear();

    if (parseOptions(main_, result) != 0) return -1;
    if (!atEnd() && !subs_.empty()) {
        // A word that names no command leaves active_ at -1 and is not consumed, so
        // parsePositional() picks it up.
        findActiveParserByCommand(result);
        if (active_ >= 0 && parseOptions(subs_[active_], result) != 0) return -1;
    }
    if (parsePositional(result) != 0) return -1;
    // The main parser is checked even when a command was found. Its required options have to come
    // before the command, since after it only the command's definitions are searched.
    if (validate(main_, result) != 0) return -1;
    if (active_ >= 0 && validate(subs_[active_], result) != 0) return -1;

    // With a command active, only the command's positional count applies. A count of 0 permits no
    // remaining words, and a negative one permits any number.
    const SubParser& last = active_ >= 0 ? subs_[active_] : main_;
    const int want = last.positionalCount();
    const size_t got = result.positional_.size();
    if (want >= 0 && static_cast<size_t>(want) != got) {
        error_ << "Global: " << "Expect " << want << " remainders, " << "but threre are " << got;
        return -1;
    }
    return 0;
}

void ArgumentParser::findActiveParserByCommand(Argument& result) {
    if (atEnd()) return;
    for (size_t i = 0; i < subs_.size(); ++i) {
        if (subs_[i].name() == args_[pos_]) {
            active_ = static_cast<int>(i);
            result.command_ = args_[pos_];
            ++pos_;
            return;
        }
    }
}

int ArgumentParser::parseOptions(const SubParser& parser, Argument& result) {
    while (!atEnd() && SubParser::matchArgumentPrefix(args_[pos_])) {
        const std::string& token = args_[pos_];
        std::optional<std::string> inline_value;
        const ArgumentDef* def = parser.findArgumentDef(token, inline_value);
        if (!def) {
            error_ << "Argument '" << token << "': " << "'" << token << "' is not a valid argument" << "\n";
            return -1;
        }
        ++pos_;
        // An inline value completes this occurrence: in "--out=a b" the word "b" is not taken as a
        // second value and is left for the command or positional step. Too many values from
        // repeated options are found later by validate().
        if (inline_value) {
            result.options_[def->name()].push_back(*inline_value);
            continue;
        }
        if (parseArgumentDef(*def, result) != 0) return -1;
    }
    return 0;
}

int ArgumentParser::parseArgumentDef(const ArgumentDef& def, Argument& result) {
    const int count = def.argumentCount();
    auto found = result.options_.find(def.name());
    // Values of a repeated option add up under its name. With count 2, "-p a -p b" is accepted and
    // a third "-p" fails here; with count 0 the second occurrence already fails, as 0 >= 0.
    if (found != result.options_.end() && count >= 0 && found->second.size() >= static_cast<size_t>(count)) {
        error_ << "Argument '" << def.name() << "': " << "Expect " << count << " argument(s)" << "\n";
        return -1;
    }
    // operator[] creates the entry even when no value follows, which is how a flag without values
    // is recorded.
    std::vector<std::string>& values = result.options_[def.name()];
    while (!atEnd()) {
        const std::string& token = args_[pos_];
        // Stopping early is no error here; validate() reports too few values. With a negative
        // count only the next option or the end stops the loop, so a following command name is
        // taken as a value too.
        if (SubParser::matchArgumentPrefix(token)) break;
        if (count >= 0 && values.size() >= static_cast<size_t>(count)) break;
        if (!def.validate(token)) {
            error_ << "Argument '" << def.name() << "': " << "'" << token << "' is not a valid argument" << "\n";
            return -1;
        }
        values.push_back(token);
        ++pos_;
    }
    return 0;
}

int ArgumentParser::parsePositional(Argument& result) {
    for (; !atEnd(); ++pos_) {
        const std::string& token = args_[pos_];
        // Options cannot follow the first positional word: "file -v" fails here even if "-v" is
        // defined.
        if (SubParser::matchArgumentPrefix(token)) {
            error_ << "Global: " << "'" << token << "' is not a valid positional argument";
            return -1;
        }
        result.positional_.push_back(token);
    }
    return 0;
}

// Main parser and command store into the same options_ map, so definitions that share a name also
// share their values and their count.
int ArgumentParser::validate(const SubParser& parser, const Argument& result) {
    for (const auto& d : parser.definitions()) {
        const bool given = result.isSet(d->name());
        if (d->isRequired() && !given) {
            error_ << "Argument '" << d->name() << "': " << "Required argument";
            return -1;
        }
        // An optional argument that was not given skips the count check; otherwise the number has
        // to match exactly, so count 2 with one value fails.
        if (!given) continue;
        const size_t got = result.getOptional(d->name()).size();
        if (d->argumentCount() >= 0 && static_cast<size_t>(d->argumentCount()) != got) {
            error_ << "Argument '" << d->name() << "': " << "Expect " << d->argumentCount() << " arguments, "
                   << "but threre are " << got;
            return -1;
        }
    }
    return 0;
}

void ArgumentParser::printCopyright(std::ostream& out) const {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 prints as 2024.
    out << "Copyright (c) 2008-" << (local.tm_year + 1900) << " Loftra. All rights reserved." << "\n";
}

void ArgumentParser::printHelp(const std::string& command, std::ostream& out) const {
    printCopyright(out);
    out << "\n";
    for (const auto& sub : subs_) {
        if (sub.name() == command) {
            sub.printHelp(program_, out);
            return;
        }
    }
    // An empty or unknown command gets the main help, unless a sub parser has that same name.
    main_.printHelp(program_, out);
}

}  // namespace qor
