// Starting other programs and waiting for them: the PDF converter, the DWG
// converter, the text editor on parameter files, a second instance of the
// program. A program is started from an argument vector, never through a
// shell: every argument reaches the child exactly as given, blanks and
// quotes included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Starts argv[0] with the arguments argv[1..] and blocks until the child has
// ended, without a time limit. A bare program name (no "/") is looked for
// beside this program first, then along PATH. The child's working folder is
// workingFolder when given (the caller's stays unchanged), else the
// caller's; it inherits the environment; its standard input is /dev/null
// and it gets no other open descriptor of this process beyond standard
// output and error. Nothing is reported: returns the child's exit status,
// or -1 when it could not be started (an empty vector, a missing program)
// or did not exit normally. Callers judge success by the files the child
// leaves. The child does not outlive this program: when this program ends
// first (killed included), the kernel kills the child. The same holds for
// every call below but RunIndependentProgramAndWait.
int RunProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// RunProgramAndWait for a child that must outlive this program: an editor
// holding the user's unsaved work.
int RunIndependentProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// The result of RunProgramAndWaitLimited for a child that was ended
// because it ran past its time limit.
inline constexpr int kProcessTimedOut = -2;

// The result of every call below for a child that a signal ended (it
// started, and did not exit): kProcessSignalled minus the signal's number.
inline constexpr int kProcessSignalled = -1000;
// The signal that ended a child by such a result; 0 for any other.
inline int ProcessSignalOf(int result) {
  return result <= kProcessSignalled && result > kProcessSignalled - 128 ? kProcessSignalled - result : 0;
}

// RunProgramAndWait with a time limit: a child still running after
// timeLimitMs milliseconds is ended together with the programs it started
// (asked to end, then killed a moment later) and kProcessTimedOut is
// returned.
int RunProgramAndWaitLimited(const std::vector<std::string>& argv, int64_t timeLimitMs,
                             const std::string& workingFolder = {});

// The same for children whose own output is of no interest (converters that
// would otherwise chatter on the terminal): standard output and standard
// error go to /dev/null as well.
int RunProgramHiddenAndWait(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// The same for children whose progress lines must not mix with this
// program's own standard output: their standard output goes to /dev/null,
// their standard error (where their failures are said) stays ours. The
// child's environment is ours with the "NAME=value" entries of
// `environment` added (a name of ours given there takes the new value).
int RunProgramQuietAndWait(const std::vector<std::string>& argv, const std::string& workingFolder = {},
                           const std::vector<std::string>& environment = {});

// The same for children whose console texts say why they failed (the
// converter): standard output and standard error are not shown but kept in
// `said` (its last 16 KiB), for the caller's report.
int RunProgramHeardAndWait(const std::vector<std::string>& argv, std::string& said,
                           const std::string& workingFolder = {},
                           const std::vector<std::string>& environment = {});

// The last line of a child's console texts that is not a progress line
// (one ending in "..." or telling the time taken); empty when there is none.
std::string ChildMessage(const std::string& said);

// Starts argv[0] (a bare name is looked for along PATH only) with its
// standard output and standard error on one pipe and appends everything
// the child writes to output, each read of at most 8,191 bytes up to its
// first NUL byte. Waits until the child has ended and its output is read.
// Returns the child's exit code, kProcessSignalled minus the signal's
// number when a signal ended it, -1 when it did not exit otherwise, and 0
// when the pipe or the child could not be made (so callers that need to
// know must judge by the files the child leaves, or by its output).
// The child's environment is ours with the "NAME=value" entries of
// `environment` added.
int RunProcessCaptured(const std::vector<std::string>& argv, std::string& output,
                       const std::vector<std::string>& environment = {});

// Why a child that ran with `status` (as the calls above return it) left no
// `output`, for the message of the refusal: a program that could not be
// started (where a bare name was looked for), a folder of the output that
// is missing, not writable or full (the system's text), else the exit
// status.
std::string ChildOutputFailureReason(const std::string& program, int status, const std::string& output);

// The same, followed by the child's own last message (ChildMessage of what
// RunProgramHeardAndWait kept) when it said one.
std::string ChildFailureReason(const std::string& program, int status, const std::string& output,
                               const std::string& said);

// A file or folder name as a child's argument: a relative name that begins
// with "-" would be read as an option, so it is passed as "./name"; every
// other name is passed as it is. Every file-name argument of a child goes
// through here.
std::string FileArgument(const std::string& path);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// the writer reports as any other failed write, instead of ending the
// program (and the children it starts, which inherit it) without a word.
void IgnoreFileSizeSignal();

// The folder of this program's executable file (no trailing "/"), empty when
// it cannot be found.
std::string ProgramFolder();

}  // namespace kv
