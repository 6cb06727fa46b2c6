// The lines of the prompts file ("temp\Fenro_Installer_Prompts.tmp") the run
// uses, by their number: PromptList entry n is line n. Line 3 and the lines
// after 14 are not used.
#ifndef FENRO_STATE_PROMPT_LINES_H_
#define FENRO_STATE_PROMPT_LINES_H_

#include <cstdint>

// The text of the error for a missing installation description.
inline constexpr std::int32_t kPromptMissingDescription = 1;
// The caption of the run's error messages.
inline constexpr std::int32_t kPromptErrorCaption = 2;
// The text added when the toolbar files could not be listed.
inline constexpr std::int32_t kPromptListingFailed = 4;
// The closing message when a toolbar was handled, and its caption.
inline constexpr std::int32_t kPromptComplete = 5;
inline constexpr std::int32_t kPromptCompleteCaption = 6;
// The welcome message's two lines, and its caption.
inline constexpr std::int32_t kPromptWelcome = 7;
inline constexpr std::int32_t kPromptWelcomeSecondLine = 8;
inline constexpr std::int32_t kPromptWelcomeCaption = 9;
// The menu names of new toolbars, for the target positions 0 to 3.
inline constexpr std::int32_t kPromptFirstMenuName = 10;
inline constexpr std::int32_t kPromptLastMenuName = 13;
// The closing message when no toolbar was enabled.
inline constexpr std::int32_t kPromptNothingEnabled = 14;
// The highest line the run reads; a shorter prompts file is unusable.
inline constexpr std::int32_t kPromptsNeeded = kPromptNothingEnabled;

#endif  // FENRO_STATE_PROMPT_LINES_H_
