#pragma once
// Every escape sequence the hosts send to a terminal or expect from one, named once (xterm's
// control sequences and the kitty keyboard protocol). The restore, the renderer, the host and
// the decoder spell none of their own.
#include <string_view>

namespace term {

constexpr std::string_view kCsi = "\x1b[";  // what every sequence here starts with

// --- sent: the screen and the cursor -------------------------------------------------------
constexpr std::string_view kResetStyle = "\x1b[0m";      // SGR 0
constexpr std::string_view kEraseLineEnd = "\x1b[K";     // EL 0
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";  // home, then erase the display
constexpr std::string_view kWholeScrollRegion = "\x1b[r";   // DECSTBM without margins; the cursor goes home
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kReverseIndex = "\x1bM";  // RI: up a row, scrolling down at the top
// DECSCUSR: kCsi, the style's number, this; style 0 is the terminal's own shape.
constexpr std::string_view kCursorStyleEnd = " q";
constexpr std::string_view kDefaultCursorStyle = "\x1b[0 q";
// Final bytes after kCsi and parameters.
constexpr char kSgrFinal = 'm';
constexpr char kCursorPositionFinal = 'H';  // CUP
constexpr char kScrollRegionFinal = 'r';

// --- sent: modes that are set and undone -------------------------------------------------
constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";
constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
// The kitty keyboard protocol's stack of flags: disambiguate (1), event types (2), every key
// as a sequence (8) and the text of a key (16) pushed; popped once.
constexpr std::string_view kPushKeyFlags = "\x1b[>27u";
constexpr std::string_view kPopKeyFlags = "\x1b[<u";
constexpr unsigned kKeyFlagEventTypes = 2;

// --- sent: questions -----------------------------------------------------------------------
constexpr std::string_view kQueryCursor = "\x1b[6n";            // answered ESC [ row ; col R
constexpr std::string_view kQueryKeyFlags = "\x1b[?u";          // answered ESC [ ? flags u
constexpr std::string_view kQueryDeviceAttributes = "\x1b[c";   // answered ESC [ ? ... c, by every terminal

// --- expected ------------------------------------------------------------------------------
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::string_view kPrivateAnswer = "\x1b[?";  // the start of the device attributes and the key flags
constexpr char kCursorReportFinal = 'R';
constexpr char kDeviceAttributesFinal = 'c';
constexpr char kKeyFlagsFinal = 'u';

}  // namespace term
