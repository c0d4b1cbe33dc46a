#pragma once
// The session of pxgcon: the prompt, one edited line, and the commands that drive the
// console. Ends only through the program's end (":quit", ":error", Ctrl-C under ":break 1",
// or the end of the keys).
[[noreturn]] void RunSession();
