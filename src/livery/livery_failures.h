#pragma once
// What the simulator refused and what found no livery: the titles it could not create (never
// handed out again), the aircraft kinds that failed, the live aircraft without a match, and the
// counts of the matching steps, with the reports of them in Log.txt. Process-wide, session worker
// only.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// The titles the simulator could not create, each once, in the order of their first failure.
// Owned copies: they stay refused when the livery tables are emptied and built again.
extern std::vector<std::string> failedTitles;
// "type airline" of every aircraft whose creation failed.
extern std::set<std::string, std::less<>> notCreatedAircraft;
// The noMatchKey of every live aircraft that got no livery; the spawn skips these.
extern std::set<std::string, std::less<>> noMatchKeys;
// Live aircraft that got their livery at step 1 to 6 (index 0 to 5).
extern std::array<std::int32_t, 6> matchStepCounts;

// Distinct refused titles that end the session.
inline constexpr std::size_t failedTitleLimit = 20;

// Exact bytes.
bool gf_isFailedTitle(std::string_view title);

// The simulator refused the aircraft's livery: shown and logged, the title never handed out
// again; nothing while the program is stopping. Throws UserErrorException 81 once
// failedTitleLimit distinct titles have failed.
void gf_liveryNotCreated(std::string_view callsign, std::string_view title, std::string_view type,
                         std::string_view airline);

// Two blanks and the entry, for each entry of notCreatedAircraft.
std::vector<std::string> lf_notCreatedLines();
// The no-match list in Log.txt when LOG is on; the list is kept.
void gf_logNoMatchList();
void gf_clearNoMatchList();
// The counts of the matching steps and the aircraft that could not be created, when any step
// has matched; the counts are kept.
void gf_logLiveryMatchingSummary();

}  // namespace qdx
