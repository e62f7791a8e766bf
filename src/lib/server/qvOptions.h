#pragma once
// The command-line options of a daemon. The arguments become a list of options, and a chain of
// parsers (the daemon's own, then the server's, then the process's) each takes the options it
// knows and marks them used; whatever stays unmarked is an unknown option. The same chain reads
// the extra options of the preference "Arguments".

#include <string>
#include <vector>

struct qvCommandOption {
    std::string text;  // the argument as given; never empty
    bool used = false;
};

using qvCommandOptions = std::vector<qvCommandOption>;

namespace qvOptions {

// The options a parser level looks at: not used yet, at least two characters, a leading '-'.
bool isCandidate(const qvCommandOption& inOption);
// The letter that selects the option (the one after the '-'), folded to lower case.
char optionLetter(const qvCommandOption& inOption);
// The text of the first option that no parser took, or null when every option was taken.
const qvCommandOption* firstUnused(const qvCommandOptions& inOptions);
// Words of a text separated by white space, as options not yet taken.
qvCommandOptions fromWords(const std::string& inText);
// The arguments after argv[0], empty ones left out.
qvCommandOptions fromArguments(int inArgc, const char* const* inArgv);

// "Option \"$a\" requires an argument." and "Incorrect argument for option \"$a\"." at level 0;
// the name is the option's without the dash.
void logMissingArgument(const std::string& inName);
void logIncorrectArgument(const std::string& inName);

}  // namespace qvOptions
