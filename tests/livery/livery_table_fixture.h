#pragma once
// Livery tables made by a test: the catalogue entries, the registrations with their titles and
// the special titles, built in the order of the start-up (the title owner first and complete,
// then the views into it), and the similar-type tables from the registration database read so
// far. Also the process-wide failures and counts of the matching, back to a new process's.
#include <string>
#include <utility>
#include <vector>

#include "livery/livery_data.h"

namespace qdx::test {

// registration -> catalogue title; a title that is not in the catalogue is left out.
using RegistrationTitles = std::vector<std::pair<std::string, std::string>>;

// Empties the tables first. A special title is also marked special for its registrations.
void fillLiveryTables(std::vector<LiveryData> liveries, const RegistrationTitles& registrations = {},
                      const std::vector<std::string>& specials = {});
// The tables and the similar-type tables empty again.
void clearLiveryTables();
// No refused title, no failed aircraft, no no-match key, every step count 0.
void forgetLiveryFailures();

}  // namespace qdx::test
