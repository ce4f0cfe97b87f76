// Channels, files, console, shell and the ways a run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/io.h"
#include "format/text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Drives Io through its channels, files, console and shell, and checks both what lands on disk and
// how a run ends. Tests on IoTest work inside the test process, with a fresh temporary directory
// and the console captured in a string. Endings such as stop, finish and a failed write terminate
// the process, so the RunEnd tests run them in a child and look at its exit code, its standard
// error or the file its output went to. Output is buffered, so a test has to flush, close or end
// the Io before it looks at the result.
class IoTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv_io_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable string and not
        // a literal.
        dir_ = mkdtemp(pattern.data());
        io.capture_console(&console);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (fs::path(dir_) / name).string(); }
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // when the function returns.
    static void put_file(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    std::string dir_;
    std::string console;  // outlives io, which flushes into it when destroyed
    Io io;
};

TEST_F(IoTest, OpenOldMissingGivesPositiveStatus) {
    int ios = 0;
    EXPECT_GT(io.open(15, path("missing.dat"), OpenStatus::old_file, ios), 0);
    EXPECT_GT(ios, 0);
    EXPECT_FALSE(io.is_open(15));
    EXPECT_GT(io.open(15, dir_, OpenStatus::old_file, ios), 0);  // a directory is no table
    EXPECT_GT(io.open(15, dir_, OpenStatus::unknown, ios), 0);
}

TEST_F(IoTest, OpenOldExistingAndNamesWithTrailingBlanks) {
    put_file(path("t.dat"), "1 2\n");
    // Starts at a value that is not a success, so the zero checked below must have been stored by
    // open.
    int ios = -5;
    EXPECT_EQ(io.open(15, path("t.dat") + "      ", OpenStatus::old_file, ios), 0);
    EXPECT_EQ(ios, 0);
    EXPECT_TRUE(io.is_open(15));
}

TEST_F(IoTest, WriteReplacesAnExistingFile) {
    put_file(path("out"), "old contents that are longer\n");
    io.open(26, path("out"));
    write(io.unit(26), Format("(a,i3)"), {"x", 5});
    // The close pushes buffered text to disk; the exact comparison then shows that no tail of the
    // longer old contents remains.
    io.close(26);
    EXPECT_EQ(contents(path("out")), "x  5\n");
}

// A file opened to be replaced is empty from the open on, also when the run
// never writes to it; it is for writing only. A directory cannot be opened.
TEST_F(IoTest, OpenReplaceEmptiesAnExistingFileAtOnce) {
    put_file(path("equi_en"), "old\n");
    io.open(26, path("equi_en"), OpenStatus::replace);
    EXPECT_EQ(contents(path("equi_en")), "");
    std::array<char, 8> buffer{};
    // The channel is open but only for writing, so the read hands back an error instead of an end
    // of file.
    EXPECT_GT(io.read_record(26, buffer), 0);
    write(io.unit(26), Format("(a)"), {"new"});
    io.close(26);
    EXPECT_EQ(contents(path("equi_en")), "new\n");
    io.open(16, path("missing"), OpenStatus::replace);
    EXPECT_TRUE(io.exists(path("missing")));
    int ios = 0;
    EXPECT_GT(io.open(16, dir_, OpenStatus::replace, ios), 0);
}

TEST_F(IoTest, KeptFilesStayInMemoryAndOthersAreWritten) {
    put_file(path("old.dat"), "was here\n");
    // From here on a file opened with replace lives in memory and the one on disk stays as it was.
    // A file opened as unknown still goes to disk, and written() lists that one alone.
    io.keep_replaced_files();
    static const Format line("(a)");
    io.open(26, path("old.dat"), OpenStatus::replace);
    write(io.unit(26), line, {"first"});
    write(io.unit(26), line, {"second"});
    io.open(16, path("made.dat"), OpenStatus::unknown);  // not replaced at opening: a real file
    write(io.unit(16), line, {"on disk"});
    io.flush_all();
    // Trailing blanks in the name do not matter here either, and a name that was never opened
    // gives an empty text.
    EXPECT_EQ(io.take_kept_file(path("old.dat") + "  "), "first\nsecond\n");
    EXPECT_EQ(io.take_kept_file(path("never.dat")), "");
    EXPECT_EQ(contents(path("old.dat")), "was here\n");
    EXPECT_EQ(contents(path("made.dat")), "on disk\n");
    EXPECT_TRUE(io.written() == std::vector<std::string>{path("made.dat")});
}

TEST_F(IoTest, LongAnswersAreRefusedWhenAsked) {
    // The first answer fits the five characters exactly. The second has six and would normally be
    // cut; it is counted as answer 2 although refusing was switched on after the first had been
    // read.
    io.console_input("12345\n123456\n");
    std::array<char, 5> answer{};
    EXPECT_EQ(io.read_record(5, answer), 0);
    io.refuse_long_answers();
    try {
        io.read_record(5, answer);
        ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "answers: answer 2 has 6 characters, and the dialogue reads 5 there");
    }
}

TEST(InterruptCheck, RunsBeforeEveryBlockRead) {
    // Static, so the lambda can count without a capture.
    static int checks = 0;
    set_interrupt_check([] {
        if (++checks == 2) throw std::runtime_error("interrupted");
    });
    Io io;
    int ios = 0;
    // /dev/zero delivers zero bytes without end and never a newline, so the record cannot finish
    // by itself. The first check passes, the second throws, and the exception has to come out
    // through read_record.
    ASSERT_EQ(io.open(15, "/dev/zero", OpenStatus::old_file, ios), 0);
    std::array<char, 8> line{};
    EXPECT_THROW(io.read_record(15, line), std::runtime_error);  // an endless line, ended by the check
    // Takes the check away again, so that later tests in this process read without it.
    set_interrupt_check(nullptr);
    EXPECT_EQ(checks, 2);
}

TEST_F(IoTest, OpenUnknownCreatesTheFile) {
    io.open(16, path("new"), OpenStatus::unknown);
    EXPECT_TRUE(io.exists(path("new")));
    EXPECT_TRUE(io.exists(path("new") + "   "));
    EXPECT_FALSE(io.exists(path("other")));
    // A name of blanks alone counts as no file.
    EXPECT_FALSE(io.exists("   "));
}

TEST_F(IoTest, CloseWithDeleteRemovesTheFile) {
    put_file(path("graph.ps"), "%!PS\n");
    io.open(12, path("graph.ps"), OpenStatus::unknown);
    io.close(12, true);
    EXPECT_FALSE(io.exists(path("graph.ps")));
    EXPECT_FALSE(io.is_open(12));
}

TEST_F(IoTest, ReadRecordsOfAFile) {
    // A carriage return is dropped only in front of the newline, so "abc" loses it and "a\rb"
    // keeps it. Longer lines are cut to the buffer and shorter ones padded with blanks, and a last
    // line without a newline is still a record.
    put_file(path("t"), "abc\r\nlong line here\n\na\rb\nlast");
    io.open(15, path("t"), OpenStatus::old_file);
    std::array<char, 5> line{};
    const auto next = [&] {
        const int status = io.read_record(15, line);
        return std::to_string(status) + ":" + std::string(line.data(), line.size());
    };
    EXPECT_EQ(next(), "0:abc  ");
    EXPECT_EQ(next(), "0:long ");
    EXPECT_EQ(next(), "0:     ");
    EXPECT_EQ(next(), "0:a\rb  ");
    EXPECT_EQ(next(), "0:last ");
    EXPECT_LT(io.read_record(15, line), 0);
    // Asking again after the end gives the end again.
    EXPECT_LT(io.read_record(15, line), 0);
}

TEST_F(IoTest, ReadsRecordsLongerThanTheReadBuffer) {
    // The part of the record that does not fit in the line must be read and thrown away; otherwise
    // the second read would return more x characters and not "next".
    const std::string big(200000, 'x');
    put_file(path("t"), big + "\r\nnext\n");
    io.open(15, path("t"), OpenStatus::old_file);
    std::array<char, 240> line{};
    EXPECT_EQ(io.read_record(15, line), 0);
    EXPECT_EQ(std::string(line.data(), 3), "xxx");
    EXPECT_EQ(io.read_record(15, line), 0);
    EXPECT_EQ(std::string(line.data(), 5), "next ");
}

TEST_F(IoTest, ConsoleReadFlushesThePromptFirst) {
    io.console_input("12 13\n");
    // The $ leaves the record open, so the prompt has no newline and waits in the buffer until a
    // console read pushes it out.
    write(io.unit(6), Format("(a,$)"), {"answer? "});
    EXPECT_EQ(console, "");  // still buffered
    Text<40> line;
    EXPECT_EQ(io.read_record(5, line.buffer()), 0);
    EXPECT_EQ(console, "answer? ");
    EXPECT_EQ(line, "12 13");
    EXPECT_LT(io.read_record(5, line.buffer()), 0);
}

TEST_F(IoTest, ShellSeesEverythingWrittenSoFar) {
    io.open(98, path("graph.ps"));
    write(io.unit(98), Format("(a)"), {"%%EOF"});
    // Channel 98 is still open and its text still buffered, so shell has to flush it before cp
    // runs, or the copy would lack that line.
    io.shell("cp " + path("graph.ps") + " " + path("gxas.eps") + "      ");
    EXPECT_EQ(contents(path("gxas.eps")), "%%EOF\n");
    io.shell("     ");  // all blank: nothing happens
}

TEST_F(IoTest, ReadingAChannelThatIsNotOpenIsAnError) {
    std::array<char, 4> line{};
    EXPECT_GT(io.read_record(44, line), 0);
}

TEST(GetArgument, PadsCutsAndBlanks) {
    // Laid out like the argv of main, with a null pointer at the end. The argument has 25
    // characters: the buffer of 24 loses the last one and the buffer of 30 gains five blanks.
    // Argument 2 does not exist and gives blanks, replacing what the buffer held.
    std::array<char*, 3> argv{const_cast<char*>("quorvane"), const_cast<char*>("spect-xas.dat.longer.than"), nullptr};
    Text<24> file;
    get_argument(2, argv.data(), 1, file.buffer());
    EXPECT_EQ(file.view(), "spect-xas.dat.longer.tha");
    Text<4> normalize("xxxx");
    get_argument(2, argv.data(), 2, normalize.buffer());
    EXPECT_EQ(normalize.view(), "    ");
    Text<30> wide;
    get_argument(2, argv.data(), 1, wide.buffer());
    EXPECT_EQ(wide.view(), "spect-xas.dat.longer.than     ");
}

TEST(TextValue, PadsCutsAndComparesWithoutTrailingBlanks) {
    Text<4> kind("XAS");
    EXPECT_EQ(kind.view(), "XAS ");
    EXPECT_EQ(kind, "XAS");
    EXPECT_EQ(kind, "XAS      ");
    // Only trailing blanks are ignored in a comparison; a missing letter still makes a difference.
    EXPECT_FALSE(kind == "XA");
    kind = "RIXS-long";
    EXPECT_EQ(kind.view(), "RIXS");
    // Columns count from 1 and a range includes both ends, so columns 2 to 3 of RIXS are IX.
    EXPECT_EQ(kind.column(2), 'I');
    EXPECT_EQ(kind.columns(2, 3), "IX");
    EXPECT_EQ(Text<6>("a b").trimmed(), "a b");
}

// The ways a run ends, each in a child process whose standard output and
// standard error both go to one file, so their order is visible.
class RunEnd : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv_end_XXXXXX").string();
        // mkstemp creates the file and opens it; the name alone is kept, since the child opens the
        // file again for itself.
        const int fd = mkstemp(pattern.data());
        ::close(fd);
        output_ = pattern;
    }
    void TearDown() override { fs::remove(output_); }

    // Sends standard output and standard error of this (child) process to the file.
    void redirect() const {
        // One open shared by both descriptors means one file position, so console text and
        // messages follow each other in the order they were written. Two separate opens would
        // overwrite each other.
        const int fd = ::open(output_.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    std::string output() const {
        std::ifstream in(output_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string output_;
};

TEST_F(RunEnd, StopWithTextAfterConsoleOutput) {
    // The matcher on standard error is empty because redirect has moved that stream into the file;
    // the text is checked there, with the console line ahead of the STOP message.
    EXPECT_EXIT(
        {
            redirect();
            Io io;
            write(io.unit(6), Format("(a)"), {"Error bounds given"});
            io.stop("Error");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(output(), "Error bounds given\nSTOP Error\n");
}

TEST_F(RunEnd, PlainStopWritesNothing) {
    // A stop without a text also ends with code 1, but leaves no STOP line.
    EXPECT_EXIT(
        {
            redirect();
            Io io;
            io.stop();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(output(), "");
}

TEST_F(RunEnd, FailureAfterConsoleOutput) {
    // A negative status means the end of input, and require_read ends the run with code 2. The
    // open prompt is flushed first, so the message follows it on the same line.
    EXPECT_EXIT(
        {
            redirect();
            Io io;
            write(io.unit(6), Format("(a,$)"), {"prompt "});
            io.require_read(-1, "reading the answer from the console");
        },
        testing::ExitedWithCode(2), "");
    EXPECT_EQ(output(), "prompt quorvane: reading the answer from the console: end of input\n");
}

TEST_F(RunEnd, FinishAddsNothingAfterAnOpenPrompt) {
    // The slash in the format ends an empty record, which gives the leading newline. The $ leaves
    // the second record open, and finish must not close it with a newline.
    EXPECT_EXIT(
        {
            redirect();
            Io io;
            write(io.unit(6), Format("(/a,$)"), {"width,height "});
            io.finish();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output(), "\nwidth,height ");
}

TEST_F(RunEnd, ShellRunsAfterTheConsoleIsFlushed) {
    // The command writes straight to the same descriptor, so without a flush before it "before"
    // would land after the shell's line.
    EXPECT_EXIT(
        {
            redirect();
            Io io;
            write(io.unit(6), Format("(a)"), {"before"});
            io.shell("echo from the shell");
            write(io.unit(6), Format("(a)"), {"after"});
            io.finish();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output(), "before\nfrom the shell\nafter\n");
}

TEST_F(RunEnd, FinishFlushesAndClosesFiles) {
    const std::string file = output_ + ".dat";
    // Ending the process does not run the destructor of a local Io, so finish itself has to get
    // the buffered record into the file.
    EXPECT_EXIT(
        {
            Io io;
            io.open(26, file);
            write(io.unit(26), Format("(2f8.3)"), {1.0, 2.0});
            io.finish();
        },
        testing::ExitedWithCode(0), "");
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "   1.000   2.000");
    fs::remove(file);
}

TEST_F(RunEnd, FailedWriteNamesTheFile) {
    // /dev/full can be opened but refuses each write with ENOSPC, so the failure shows when the
    // buffer is flushed. Standard error is not redirected here, which lets the matcher compare the
    // whole message.
    EXPECT_EXIT(
        {
            Io io;
            io.open(98, "/dev/full");
            write(io.unit(98), Format("(a)"), {"%!PS"});
            io.flush_all();
        },
        testing::ExitedWithCode(2), "^quorvane: write to /dev/full failed: No space left on device\n$");
}

// A piece written at once comes after what the unit had buffered; its
// failure is handed back, and reported later as a failed put would be.
TEST_F(RunEnd, PutNowWritesAfterTheBufferAndHandsBackAFailure) {
    const std::string file = output_ + ".now";
    {
        // Nothing in this block flushes or closes the file, so "after" reaches it when io is
        // destroyed at the closing brace, before the file is read.
        Io io;
        io.open(26, file);
        write(io.unit(26), Format("(a)"), {"buffered"});
        EXPECT_EQ(io.unit(26).put_now("at once\n"), 0);
        write(io.unit(26), Format("(a)"), {"after"});
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "buffered\nat once\nafter\n");
    fs::remove(file);

    // put_now returns the error number and lets the run go on; fail_write then ends it with the
    // usual message. With another result the child would end the block normally, and the test
    // would fail.
    EXPECT_EXIT(
        {
            Io io;
            io.open(98, "/dev/full");
            const int error = io.unit(98).put_now("%!PS\n");
            if (error == ENOSPC) io.unit(98).fail_write(error);
        },
        testing::ExitedWithCode(2), "^quorvane: write to /dev/full failed: No space left on device\n$");
}

TEST_F(RunEnd, FailedConsoleWriteEndsTheRun) {
    // Only descriptor 1 is replaced, so the message still arrives on the standard error that the
    // matcher reads.
    EXPECT_EXIT(
        {
            const int fd = ::open("/dev/full", O_WRONLY);
            ::dup2(fd, 1);
            Io io;
            write(io.unit(6), Format("(a)"), {"line"});
            io.finish();
        },
        testing::ExitedWithCode(2), "^quorvane: write to the console failed: No space left on device\n$");
}

TEST_F(RunEnd, FileSizeLimitIsAFailedWrite) {
    const std::string file = output_ + ".big";
    // Each record is 10 bytes with its newline, so 1000 of them make 10000 bytes and pass the
    // limit of 4096. The system answers with SIGXFSZ, which kills a process by default; an exit
    // with code 2 shows that the failure came back as a write error instead.
    EXPECT_EXIT(
        {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            Io& io = Io::process();
            io.open(98, file);
            for (int k = 0; k < 1000; ++k) write(io.unit(98), Format("(a,i5)"), {"line", k});
            io.finish();
        },
        testing::ExitedWithCode(2), "^quorvane: write to " + file + " failed: File too large\n$");
    fs::remove(file);
}

TEST_F(RunEnd, ClosedConsolePipeIsAFailedWrite) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (::pipe(ends) != 0) std::abort();
            ::close(ends[0]);
            ::dup2(ends[1], 1);
            Io& io = Io::process();
            write(io.unit(6), Format("(a)"), {"line"});
            io.finish();
        },
        testing::ExitedWithCode(2), "^quorvane: write to the console failed: Broken pipe\n$");
}

// The program ignores SIGPIPE and SIGXFSZ; commands run by the shell must not.
TEST_F(RunEnd, ShellCommandsGetDefaultSignals) {
    // /proc/self is the grep process itself, so the line shows which signals a command started by
    // shell ignores.
    EXPECT_EXIT(
        {
            redirect();
            Io& io = Io::process();
            io.shell("grep '^SigIgn:' /proc/self/status");
            io.finish();
        },
        testing::ExitedWithCode(0), "");
    const std::string text = output();
    ASSERT_EQ(text.rfind("SigIgn:", 0), 0u) << text;
    // The mask is hexadecimal and starts after the seven characters of "SigIgn:"; stoull skips the
    // blank space before it. Signal n is bit n - 1, so SIGPIPE, number 13 on Linux, is bit 12.
    const unsigned long long ignored = std::stoull(text.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u);
}

TEST_F(RunEnd, OpenWithoutStatusThatFails) {
    // Without a status argument there is nowhere to return the failure, so open ends the run and
    // names the file and the reason.
    EXPECT_EXIT(
        {
            Io io;
            io.open(15, "/nonexistent/dir/x.dat", OpenStatus::old_file);
        },
        testing::ExitedWithCode(2), "^quorvane: cannot open /nonexistent/dir/x.dat: No such file or directory\n$");
}

TEST_F(RunEnd, ReadRecordWithoutStatusAtEndOfInput) {
    // The console input is empty, so the first read already meets its end. This form of
    // read_record takes a description in place of returning a status and puts it into the message.
    EXPECT_EXIT(
        {
            Io io;
            io.console_input("");
            char line[8];
            io.read_record(5, line, "reading an answer");
        },
        testing::ExitedWithCode(2), "^quorvane: reading an answer: end of input on the console\n$");
}

}  // namespace
}  // namespace qv
