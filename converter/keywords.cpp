/*
 * Copies a keyword from the command table into a short string.
 */
#include "converter/keywords.h"

// The index must lie within -1..34; 30 gives "hd".
KeywordString KeywordOf(int index) { return KeywordString(KeywordTable[index]); }
