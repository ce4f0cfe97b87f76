#include "export/svg_rewriter.h"

#include <algorithm>
#include <cctype>

namespace qv::ps {
namespace {

constexpr std::string_view hairline_written = "stroke-width:0.000987;";
constexpr std::string_view hairline = "stroke-width:1px;vector-effect:non-scaling-stroke;";
constexpr std::string_view surface = "surface";
// No word to be put right is longer: what may be cut at a piece's end.
constexpr std::size_t longest_word = 48;

}  // namespace

void SvgRewriter::rewrite(std::string_view piece, std::string& out) {
    pending_.append(piece);
    scan(false, out);
}

void SvgRewriter::finish(std::string& out) { scan(true, out); }

// Copies the pending text, putting words right, up to where a word could
// still be cut (all of it when `all`); keeps the rest. Both words begin
// with an 's': the text up to the next one is copied as it is.
void SvgRewriter::scan(bool all, std::string& out) {
    const std::size_t stop = all ? pending_.size() : (pending_.size() > longest_word ? pending_.size() - longest_word : 0);
    std::size_t at = 0;
    while (at < stop) {
        const std::size_t next = std::min(pending_.find('s', at), stop);
        out.append(pending_, at, next - at);
        at = next;
        if (at == stop) break;
        const std::string_view rest = std::string_view(pending_).substr(at);
        if (rest.starts_with(hairline_written)) {
            out.append(hairline);
            at += hairline_written.size();
            continue;
        }
        if (rest.starts_with(surface)) {
            std::size_t digits = surface.size();
            while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
            if (digits > surface.size()) {
                const std::string_view id = rest.substr(0, digits);
                auto it = surfaces_.find(id);
                if (it == surfaces_.end()) it = surfaces_.emplace(std::string(id), static_cast<int>(surfaces_.size()) + 1).first;
                out.append(surface).append(std::to_string(it->second));
                at += digits;
                continue;
            }
        }
        out.push_back(pending_[at++]);
    }
    pending_.erase(0, at);
}

}  // namespace qv::ps
