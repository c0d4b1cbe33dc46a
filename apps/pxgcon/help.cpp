/*
 * Builds the text that pxgcon prints for --help, from the running program's name and a fixed
 * description kept by hand, so a change to kOptions, to kMachineChoices or to the commands in
 * RunCommand has to be made here as well.
 */
#include "apps/pxgcon/help.h"

#include "platform/runtime/program.h"

// ParseOptions asks for this text when ReadOptions reaches --help, before a file is created or the
// host is started, and PrintAndEnd then ends the program. Options are handled in order, so a wrong
// --machine name before --help is still a usage error.
std::string PxgconHelp() {
  // UsageError takes its name from the same call, so the usage line and the "Try" line of an error
  // agree.
  const std::string name = ProgramName();
  // A raw string, so '\xHH' and '\\' below are printed as they stand; an ordinary literal would
  // take them as escapes. It ends at the first closing parenthesis directly followed by a double
  // quote, so the text must not hold that pair. The final line end is part of the text, as
  // PrintAndEnd adds none. For the nearest value that the text promises: ':colour 300' sets 255,
  // and ':goto 40000 1' asks for column 32767.
  return "Usage: " + name + R"( [OPTION]...
Run the console's line editor on a simulated machine: write the prompt '> ',
read one line, and write it back as '< ' and the line, or run it as a command
when it starts with ':'; again and again.

      --machine=NAME  the machine: ibm (IBM DOS/V, the default), pc98-a000,
                        pc98-e000 or pc98-bios (PC-98 text at A000h, at E000h,
                        or through the BIOS)
      --log=FILE      after every edited line, its bytes in hex (CR LF
                        included), ' ;' and the code that ended it; ':keys'
                        adds a line 'K' and the keys read
      --screen=FILE   at the end, the screen, in the form its name ends with:
                        .png (the machine's display dot for dot; needs the
                        font of the package unifont), .svg, .ansi (text with
                        SGR colours), else UTF-8 text, then 'cursor C R'
      --record=FILE   the session as an asciicast v2 recording: what the
                        terminal was sent, or without one what an 80x25
                        terminal would be sent, at the machine's times
      --help          display this help and exit
      --version       output version information and exit

The files are created when the program starts; one that cannot be written
ends it with exit code 2.

With standard input on a terminal the session runs full screen on it. Without
one the screen is 80x25 in memory and the keys come from standard input (UTF-8
text and the terminal's escape sequences), so a session can be scripted.

A session ends with ':quit N' (exit code N), ':error N' (run-time error N), or
Ctrl-C after ':break 1' (exit code 1); without a terminal also when standard
input is used up and a key is needed (exit code 0).

Commands (N decimal, HH two hex digits; TEXT is the rest of the line after one
space, '\xHH' the byte HH, '\\' a backslash; a number beyond what its argument
holds is the nearest value it can hold; an unknown command rings the bell):
  :write TEXT          write TEXT through Output, one write statement
  :window X1 Y1 X2 Y2  set the window (1-based screen cells)
  :full                make the window the whole screen
  :cls                 clear the window
  :goto X Y            place the cursor (1-based in the window)
  :where               write the cursor's place in the window as 'X Y'
  :colour N            set the colour (IBM attribute layout)
  :style N             set the style bits (1 blink, 2 reverse, 4 underline,
                         8 vertical line, 32 secret)
  :key N TEXT          define function key N (1-35)
  :keyline N           show (1) or hide (0) the key line
  :break N             1: Ctrl-S pauses and Ctrl-C ends the program
  :linemax N           the next line's capacity
  :term HH ...         the codes that end the next line
  :accept HH HH        the range of codes the next line accepts
  :clearfirst          the next line's first key replaces its initial text
  :overwrite           the next line starts in overwrite mode
  :initial N TEXT      the next line starts as TEXT, the cursor before byte N
  :keys N              read N keys without showing them and log them
  :hook TEXT           the code 1Eh (HELP) writes TEXT
  :error N             end with run-time error N (its report, exit code N)
  :quit [N]            end with exit code N (0 without N)

Exit status: as the session ends; 1 also on a machine of neither family; 2 for
a wrong option or a --log, --screen or --record file that cannot be written.
)";
}
