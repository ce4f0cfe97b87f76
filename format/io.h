// Channels, console, files, shell and stop.
//
// Io owns the table of channels by number: 5 console input, 6 console
// output, and files opened by name. Output is buffered per unit; a failed
// write, flush or close ends the run as an unhandled failure (one
// "quorvane: " line on standard error naming the file, exit status 2).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An output unit: the console or an open file. Records are appended with
// put(); end_record() ends the line unless the statement ended with `$`.
class Unit {
public:
    virtual ~Unit() = default;
    virtual void put(std::string_view chars) = 0;
    virtual void end_record() = 0;  // writes the line feed
    virtual void flush() = 0;
    // The name used in failure messages ("graph.ps", "the console").
    virtual std::string_view name() const = 0;

    // Hands on what is buffered and then chars at once, the bytes put() and
    // flush() would give, but returns the error number of a failed write (0
    // when none) instead of ending the run: for a writer that has other
    // threads to bring to a stop first. It then reports the failure with
    // fail_write(error), which ends the run as put() would have.
    virtual int put_now(std::string_view chars) {
        put(chars);
        flush();
        return 0;
    }
    [[noreturn]] virtual void fail_write(int error);
};

// How a channel opens its file: "old" (it must exist), "unknown" (created
// when missing; replaced by the first write), or replace (created, or
// emptied at once when it exists: nothing of an earlier run can be left in
// it, even when nothing is written).
enum class OpenStatus { old_file, unknown, replace };

class Io {
public:
    Io();  // console on the process's standard streams
    ~Io();
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;

    // The process-wide instance used by the program. It ignores SIGPIPE and
    // SIGXFSZ, so that a closed pipe or an exceeded file size is a failed
    // write reported like any other.
    static Io& process();

    // Redirects console output (unit 6) into a string, for tests and for
    // runs inside another program. The string must outlive the Io, which
    // flushes into it when destroyed.
    void capture_console(std::string* sink);
    // Redirects the lines meant for standard error (stops and failures)
    // into a string likewise.
    void capture_errors(std::string* sink);
    // Takes console input (unit 5) from a string.
    void console_input(std::string_view text);
    // Files opened to be replaced are kept in memory instead of written:
    // for a caller that wants a stage's numbers and its file as text, but
    // no file.
    void keep_replaced_files();
    // The text written so far to a kept file of that name, handed over
    // (empty when there is none).
    std::string take_kept_file(std::string_view name);
    // A console record longer than the buffer it is read into is refused
    // (std::invalid_argument naming the answer) instead of cut: for a
    // caller that hands the answers over as a list.
    void refuse_long_answers();
    // The folder that file names are relative to and that shell commands
    // run in; empty (the default) is the process's working directory.
    void set_folder(std::string folder);
    const std::string& folder() const;
    // A file name as the system sees it: relative ones placed in the folder.
    std::string path(std::string_view name) const;

    // The output unit of channel n (6 is the console). Writing to a channel
    // that is not open is a programming error.
    Unit& unit(int n);

    // Opens channel n on a file. With a status result: returns 0 on success,
    // positive on failure ("old" and the file missing, a directory, no
    // permission). Files opened for output are written from the start.
    int open(int n, std::string_view name, OpenStatus status, int& ios);
    // Without a status result: a failure ends the run (exit status 2).
    void open(int n, std::string_view name, OpenStatus status = OpenStatus::unknown);
    void close(int n, bool remove_file = false);
    bool is_open(int n) const;
    // The names of the files written so far through the channels, in the
    // order they were first written, each once.
    const std::vector<std::string>& written() const;

    // Reads one record of channel n (5 is the console) into buffer with
    // "(a)": padded with blanks, the excess skipped, a carriage return
    // before the line feed dropped. Returns the status (negative at end of
    // input, positive on a read error). Console output is flushed first.
    int read_record(int n, std::span<char> buffer);
    // The same without a status result: end of input or an error ends the
    // run (exit status 2).
    void read_record(int n, std::span<char> buffer, std::string_view what);

    // Whether a file of that name (trailing blanks removed) exists in the
    // folder.
    bool exists(std::string_view name) const;

    // Flushes every open unit, then runs the command through /bin/sh and
    // waits. Trailing blanks are removed; an all-blank command does nothing.
    void shell(std::string_view command);

    void flush_all();

    // Stop with a text: "STOP text" on standard error, then as a plain stop.
    [[noreturn]] void stop(std::string_view text);
    // Plain stop: flushes and closes every unit like finish(), exit status 1.
    [[noreturn]] void stop();
    // Unhandled failure: "quorvane: what" on standard error, exit status 2.
    [[noreturn]] void fail(std::string_view what);
    // Ends the run normally: flushes and closes every unit (a failure there
    // is reported through fail()), exit status 0.
    [[noreturn]] void finish();

    // Ends the run (exit 2) when a free-form or formatted read without a
    // status result did not succeed; `what` names the read and its source.
    void require_read(int status, std::string_view what);

    // Replaces the process exit at the end of the run (stops, failures,
    // finish) by a handler that must not return, for instance one that
    // throws: lets a test or fuzz harness, or a library, run many runs in
    // one process.
    using ExitHandler = void (*)(int status);
    void set_exit_handler(ExitHandler handler);
    // The handler that throws RunEnd with the status.
    [[noreturn]] static void throw_run_end(int status);

    // Records that a file began to be written (the channels do).
    void note_written(const std::string& name);

private:
    // Flushes and closes every unit (a failure there goes through fail()),
    // then ends the process with the status.
    [[noreturn]] void close_and_exit(int status);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A check for an interruption from outside (a caller's Ctrl-C), made while
// a run reads or waits: before each block read from a file or the console
// and when a read or a wait is cut short by a signal. It abandons the run
// by throwing. The program sets none.
using InterruptCheck = void (*)();
void set_interrupt_check(InterruptCheck check);
void check_interrupt();

// What throw_run_end throws: the run is over, with this exit status.
struct RunEnd {
    int status;
};

// Command-line argument n (1-based) whole; empty when absent.
std::string_view command_argument(int argc, char** argv, int n);
// Fetches command-line argument n (1-based) into a fixed-length buffer:
// blank padded or cut; all blanks when absent.
void get_argument(int argc, char** argv, int n, std::span<char> buffer);

}  // namespace qv
