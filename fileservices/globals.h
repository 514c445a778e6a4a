#pragma once
// The program-wide values and named constants shared by every window of the
// setup program. They live for the whole run.

#include <QString>
#include <cstdint>

namespace corv {

constexpr std::int16_t True = -1;
constexpr std::int16_t False = 0;

inline QString SourceDir;      // the command line in lower case, ending in "\"
inline QString ScriptPath;     // SourceDir + "install.inf"
inline QString ScriptBuf(256, QChar(0)); // receives every value read from the script
inline std::int16_t ScriptBufSize = 0;   // 256 once the start-up sequence has set it
inline QString ProgramCaption;
inline QString WinDir, SysDir; // lower case, trailing blanks removed
inline QString DefaultDest;    // the destination proposed at load
inline QString DestDir;        // the destination of the run
inline QString DestDrive;      // its first character, lower case
inline std::int16_t AskOverwrite = True;
inline QString SrcFile, DstFile; // the file being installed

// Where up-to-date copies of the product are obtained.
inline const QString UpdateSourceText = "the Corvane update area of your nearest bulletin board";

} // namespace corv
