// The system's reason for a failed file operation in the user's words (disk
// full, read-only place, no permission, ...), for the text of a message box;
// the system's own words and the path go to its details.
#pragma once

#include <string>

// The text for errno error; a general one for those without their own.
std::string SystemCauseText(int error);
