// The two ways a conversion of a graph file can fail.
#pragma once

#include <stdexcept>
#include <string>

namespace qv::ps {

// The document is not one the interpreter accepts; `line` is the line of
// the file where it went wrong (counted from 1).
class DocumentError : public std::runtime_error {
public:
    DocumentError(long line, const std::string& what) : std::runtime_error(what), line_(line) {}
    long line() const { return line_; }

private:
    long line_;
};

// An output could not be written; what() is the whole message, for example
// "write to graph.pdf failed: No space left on device".
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The canvas cannot do what the document asks (a font is missing, for
// example); the interpreter adds the line.
class CanvasError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The graph file could not be read; what() is the system's reason.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qv::ps
