#pragma once
// The error numbers a failed file operation stops the program with: DOS's own error
// codes, and the runtime's for a full disk and for a file used in the wrong state.

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorGeneralFailure = 31;
constexpr int kErrorDiskWrite = 101;  // the disk took fewer bytes than were written
constexpr int kErrorNotAssigned = 102;
constexpr int kErrorNotOpen = 103;
constexpr int kErrorNotOpenForInput = 104;
constexpr int kErrorNotOpenForOutput = 105;
constexpr int kErrorInvalidFloat = 207;  // a number that does not fit where it goes

// The DOS number nearest to a Linux errno; 31 (general failure) for one DOS has no
// counterpart for.
int DosErrorFromErrno(int err);
