#pragma once
// The static files of wwwroot, read and compressed once when the server starts and answered
// from memory: the encoding the client accepts (brotli, gzip or none), validators (ETag,
// Last-Modified) with 304 answers, and a year's immutable caching for a URL that names the
// file's content version ("?v=HASH", see VersionedUrl).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform::web {

class StaticFiles {
  public:
    struct File {
        std::string type;           // Content-Type
        std::string identity;       // the bytes as stored
        std::string gzip, brotli;   // compressed forms; empty when they save too little
        std::string version;        // hash of the content, 16 hex digits
        std::string last_modified;  // the file's time as an HTTP date
    };

    // Reads every file below root, hidden names and the folder `skip` (when it is inside)
    // left out. Compressed forms come from fresh siblings NAME.br / NAME.gz that the build
    // wrote, or are made here. Files that cannot be read are left out.
    explicit StaticFiles(const std::filesystem::path& root, const std::filesystem::path& skip = {});

    // The file at a relative path ("js/webform.js"), null when there is none.
    const File* Find(std::string_view rel) const;
    // "/REL?v=VERSION" for a file there is, "/REL" otherwise.
    std::string VersionedUrl(std::string_view rel) const;
    const std::map<std::string, File, std::less<>>& Files() const { return files_; }

    struct Request {
        std::string_view rel;  // relative path, already checked by SafeRelativePath
        std::string_view query;
        std::string_view accept_encoding;
        std::string_view if_none_match;
        std::string_view if_modified_since;
    };
    struct Reply {
        unsigned status = 404;              // 200, 304 or 404
        std::string_view body;              // 200: the chosen form (valid while this object lives)
        std::string_view content_encoding;  // "br", "gzip" or empty
        std::string_view type;
        std::string etag, last_modified, cache_control;
        bool vary = false;  // answer depends on Accept-Encoding
    };
    Reply Answer(const Request& request) const;

  private:
    std::map<std::string, File, std::less<>> files_;
};

// The version of a file's content as URLs name it ("?v=VERSION"): 16 hex digits of a hash.
std::string ContentVersion(std::string_view data);

// Whether files of a content type get smaller when compressed (not fonts in woff/woff2,
// pictures in PNG/JPEG/GIF, PDF).
bool IsCompressible(std::string_view content_type);

// The content coding to send ("br", "gzip" or "") for an Accept-Encoding header, given which
// forms exist.
std::string_view ChooseEncoding(std::string_view accept_encoding, bool have_brotli, bool have_gzip);

}  // namespace platform::web

namespace platform::web {

// The elements of the page head that load the page's static files, each URL versioned: icon,
// style sheets, the scripts every page runs, and a JSON map (script#wf-assets) from the path of
// each other script to its versioned URL, for the scripts loaded only where needed.
std::string ShellAssets(const StaticFiles& files);

}  // namespace platform::web
