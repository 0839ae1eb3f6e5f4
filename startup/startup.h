// Start-up and stages: the command line, the trailer that names the log, self-removal.
#pragma once

enum {
    TRAILER_SIZE = 256,            // the executable's last bytes, or those before its signature
    TRAILER_NAME_CAPACITY = 256,   // the longest name is 254 characters (offsets 1 to 254)
    REPORT_PATH_CAPACITY = 32768,  // a path as long as Windows takes (PATH_CAPACITY)
};

// Reads the switches and the argument after them from a whole command line. Each blank outside
// quotes starts a word: "-s..." (any case), "/S", "/SILENT", "/VERYSILENT", "/quiet" (whole
// words, any case, quotes left out) raise *mode to theirs (MODE_* of common/state.h), a word
// «/LOG=FILE» (any case) puts FILE, without its quotes, in `reportPath` (REPORT_PATH_CAPACITY
// characters; empty when it does not fit; the second stage gets «/LOG=|M», the first stage's
// report handed over), the word «*N» (a word no path and no switch starts with) sets *handle to
// the decimal N (the first stage's process, handed over), and anything else starts the
// argument, which is the rest of the line (leading blanks and quotes and a trailing quote left
// out). False when the argument does not fit `capacity` (then `argument` is empty).
bool parseCommandLine(const wchar_t* commandLine, int* mode, unsigned* handle, wchar_t* argument,
                      unsigned capacity, wchar_t* reportPath);

// The log's name (bytes in the ANSI code page) from the TRAILER_SIZE bytes of the trailer (see
// trailerOffset): empty when byte 254 is zero (no name). The name ends at byte 254, or at 255
// when that one is not zero, and starts after the last zero among bytes 1 to 253 (at byte 1
// when there is none).
void trailerName(const unsigned char* trailer, char* name);
// Where that name lies in the trailer: its length (0 for no name), its first byte in *start.
// None of its bytes is zero.
unsigned trailerNameSpan(const unsigned char* trailer, unsigned* start);
// Writes `name` into a trailer as trailerName reads it, the rest zeros; an empty name clears
// it. False, with the trailer untouched, for a name of more than 254 characters.
bool writeTrailerName(unsigned char* trailer, const char* name);

// The certificate table of a signed image from the first `headersSize` bytes of its file (the
// PE32 headers): what the optional header's security directory holds, a file offset and a size
// (both zero when the headers are not a PE32 image's or end before that directory). True when
// the directory names a table (its size is not zero): the image is signed.
bool certificateTable(const unsigned char* headers, unsigned headersSize, unsigned* offset, unsigned* size);
// Where the trailer starts in a file of `fileSize` bytes (at least TRAILER_SIZE) whose security
// directory holds `tableOffset` and `tableSize`: just before the certificate table when that
// lies within the file, else the last TRAILER_SIZE bytes. A signer appends the table, so a
// signed image's last bytes are the signature's.
unsigned trailerOffset(unsigned tableOffset, unsigned tableSize, unsigned fileSize);

// Makes this run's folder in tempDir, named from the system's random source, that only
// SYSTEM, the Administrators and its owner (the running user) may use; its path goes to `path`
// (WORK_BUFFER_CAPACITY characters). A name that exists is never taken over: a few others are
// tried, then false.
bool makeRunFolder(wchar_t* path);

// At the end of the second stage: tells the shell what changed, then, when this process runs
// a copy in a run's folder, starts the hidden batch job that deletes the copy once this process
// has ended, then itself and the folder.
void notifyShell();
void scheduleSelfRemoval();

// hand_over.cpp: the hand-over between the stages.
// The first stage: starts the copy that workBuffer names as the second stage, handing it this
// process and the report, and waits for it, which ends this process once its removal is done,
// with its outcome as the exit code. One that cannot be started or ends first ends this run as
// one that could not run.
[[noreturn]] void runSecondStageAndWait();
// The command line's «*N»: the handle of the first stage's process, handed over; 0 for none.
extern unsigned handedFirstStage;
// The second stage: takes over that handle, noting the process's image.
void takeFirstStage();
// A file whose deletion failed: true when it is the executable of the first stage that waits,
// whose deletion then waits for that stage to end (it is neither left nor listed).
bool keptByFirstStage(const wchar_t* path);
// A folder a line asked to remove stays: what keeps it counts on its own, if at all, and one
// that only the first stage's executable keeps goes once that stage has ended.
void noteFolderLeft(const wchar_t* path);
// The removal is over: tells the first stage its outcome, waits for it to end, then removes
// what only that stage kept in place.
void endRemoval();
