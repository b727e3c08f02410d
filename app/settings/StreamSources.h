// Stream cameras the user added (network cameras, video files): a name and a URL each, kept in
// a section of their own in the settings file that older versions of the program never read:
//   [StreamSources]
//   Count=2
//   Name0=Porch
//   Url0=rtsp://admin:secret@192.168.1.20/stream1
//   Name1=...
// The file is mode 0600 like the rest of the settings, since a URL may hold a password.
// Window thread and the config command.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* kStreamSourcesSection = "StreamSources";
// The device list holds ten devices at most.
inline constexpr int kMaxStreamSources = 10;

struct StreamSource {
    std::string Name;  // UTF-8; the device's description in the device list
    std::string Url;   // UTF-8, as the user wrote it (credentials included)

    bool operator==(const StreamSource&) const = default;
};

// The sources of the file in their order; entries with an empty name or URL are skipped,
// at most kMaxStreamSources.
std::vector<StreamSource> LoadStreamSources(const std::string& file);

// Writes the section anew. Keys of sources that are gone are emptied so that no removed
// URL (and its password) stays behind. False when the file could not be written.
bool SaveStreamSources(const std::string& file, const std::vector<StreamSource>& sources);

enum class StreamSourceProblem {
    None,
    EmptyName,
    EmptyUrl,
    LineBreak,      // a line break or NUL in the name or URL
    Semicolon,      // the settings file takes ";" for the start of a comment
    NotShiftJis,    // a character the CP932 settings file cannot hold
    TooLong,        // more than 255 bytes in CP932: the program would read it cut short
    DuplicateName,  // another source has that name
    TooMany,        // kMaxStreamSources already
};

// Whether source can join existing (which must not hold it already).
StreamSourceProblem CheckNewStreamSource(const StreamSource& source,
                                         const std::vector<StreamSource>& existing);

// One text per problem, in the order above (the config command's and the dialog's sentences).
using StreamSourceProblemTexts =
    std::array<const char*, static_cast<std::size_t>(StreamSourceProblem::TooMany) + 1>;
inline const char* StreamSourceProblemIn(const StreamSourceProblemTexts& texts,
                                         StreamSourceProblem problem, const char* other) {
    const auto i = static_cast<std::size_t>(problem);
    return i < texts.size() ? texts[i] : other;
}

// An English sentence for the config command.
const char* StreamSourceProblemText(StreamSourceProblem problem);
