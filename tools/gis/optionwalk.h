// Walking a GIS command's arguments: the checks every such command makes of
// its options, in one place.
#ifndef THIESSEN_TOOLS_GIS_OPTIONWALK_H
#define THIESSEN_TOOLS_GIS_OPTIONWALK_H

#include <string>
#include <utility>
#include <vector>

namespace gis {

// One pass over argv. For each argument (next()), the command looks at
// arg(), takes the option's value with value() (an option given once) or
// anyValue() (one that repeats), and ends the argument with done(), which
// refuses a missing value, a repeated option and an empty value.
class OptionWalk {
public:
    OptionWalk(int argc, char** argv, const char* usage) : argc_(argc), argv_(argv), usage_(usage) {}

    // Moves to the next argument; false after the last.
    bool next();
    const std::string& arg() const { return arg_; }

    // The next argument as the value of an option given at most once; false
    // when there is none. A second value of the same option is told and
    // refused by done().
    bool value(std::string* into);
    // The next argument as the value of an option that may repeat.
    bool anyValue(std::string* into);

    // Whether the current option was already given (its number is not to be
    // checked again: done() refuses it).
    bool repeated() const { return repeated_; }

    // Ends the current argument: ok false when its value was missing.
    // emptyWhat names what an empty value should have been ("a file name");
    // nullptr for "a value". Returns -1 to go on, else the exit status
    // (the message said, the usage printed where it helps).
    int done(bool ok, const char* emptyWhat = nullptr);

    // --oo NAME=VALUE: appends the value; -1 to go on, else the exit status.
    int openOption(std::vector<std::string>* into);
    // --densify METRES: a finite distance greater than 0.
    int densify(double* into);
    // An argument that starts with '-' and no command took.
    int unknown() const;

private:
    int argc_;
    char** argv_;
    const char* usage_;
    int i_ = 0;
    std::string arg_;
    bool repeated_ = false;
    // The options that take one value, with the value given first.
    std::vector<std::pair<std::string, std::string>> given_;
};

}  // namespace gis

#endif
