// Lines of facts, as the install record and the run's journal write them: a
// keyword, then fields separated by a tab, each line ended by CR LF. A field
// holds any bytes: '%', a tab, a CR, an LF and every other control character
// are written as '%' and two upper-case hex digits ("%0D%0A" for a line end);
// every other byte stands as it is.
#ifndef FENRO_STATE_FACT_LINES_H_
#define FENRO_STATE_FACT_LINES_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Appends one line: the keyword (the first of `fields`, as it is), then each
// other field escaped.
void AppendFact(std::string& out, std::initializer_list<std::string_view> fields);

// The keyword of one line (without its line end), and its fields unescaped;
// false when a field is not well formed.
bool SplitFact(std::string_view line, std::string& keyword, std::vector<std::string>& fields);

#endif  // FENRO_STATE_FACT_LINES_H_
