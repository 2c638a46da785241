/*
 * Builds the header of a certificate file as one JSON object on a single line, then writes that
 * line, a newline and the caller's finished claim text through write_whole_file. The header is
 * composed in memory before the file is touched. The body is copied byte for byte, and the claim
 * count is taken from the caller, not compared with the body.
 */
#include "results/certificate_file.h"

#include "quorvane_version.h"
#include "results/json_writer.h"
#include "results/whole_file.h"

namespace quorvane {

std::string certificate_header_line(const certificate_header& h, std::size_t claims) {
    json_writer w;
    w.begin_object();
    w.key("format").value("quorvane certificates");
    w.key("version").value(1);
    w.key("tool").value(std::string("quorvane ") + version_string);
    w.key("method").value("certified");
    // The domain decides the dimension; the function list is written at its own length, so the
    // caller must keep the two in step.
    const int dimension = h.domain.size();
    w.key("dimension").value(dimension);
    w.key("functions").begin_array();
    for (const std::string& f : h.functions) w.value(f);
    w.end_array();
    w.key("domain");
    write_box(w, h.domain);
    w.key("precision").value(h.precision);
    w.key("seed").value(h.seed);
    w.key("status").value(h.status);
    w.key("fault");
    // An empty fault name becomes JSON null, whatever the status says.
    if (h.fault.empty())
        w.null();
    else
        w.value(h.fault);
    w.key("claims").value(claims);
    w.key("bisection").value(
        "the widest component by hi - lo (the first on ties), cut at lo * 0.5 + hi * 0.5, in round-to-nearest "
        "double arithmetic; a box whose cut is not strictly inside it is a leaf");
    w.key("tree").value("preorder, lower half first: s split, x excluded leaf, k kept leaf");
    w.end_object();
    return w.release();
}

bool write_certificate_file(const certificate_header& header, std::size_t claims, std::string_view body,
                            const std::filesystem::path& file, std::string& error) {
    const std::string first = certificate_header_line(header, claims);
    return write_whole_file(file, [&](std::ostream& out) {
        out.write(first.data(), static_cast<std::streamsize>(first.size()));
        out.put('\n');
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }, error);
}

}  // namespace quorvane
