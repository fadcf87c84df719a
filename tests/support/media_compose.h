// Test inputs as phones, cameras and editors make them: the streams of
// generated clips put together into one file, with container and stream
// tags, chapters and subtitle cues, all copied packet for packet.
#pragma once

#include <string>
#include <utility>
#include <vector>

using Tags = std::vector<std::pair<std::string, std::string>>;

struct ComposedStream {
  std::string file;  // a file whose stream is copied
  int index = 0;     // which stream of it
  Tags tags;
  double rotation = 0.0;  // degrees: a display matrix that turns the picture
};

struct Cue {
  double start, end;  // seconds
  std::string text;
};

struct Chapter {
  double start, end;  // seconds
  std::string title;
};

struct ComposeSpec {
  std::string out_path;  // the container by its extension
  std::vector<ComposedStream> streams;
  Tags tags;
  std::vector<Chapter> chapters;
  // A subtitle stream after the others: SubRip, or mov_text in MP4 and MOV.
  std::vector<Cue> cues;
  Tags cue_tags;
  // "movflags" for MP4 and MOV ("+use_metadata_tags" keeps keys of any name).
  std::string movflags;
};

// Writes the file; false with the reason in *error.
bool compose_media(const ComposeSpec &recipe, std::string *error);

// What FFmpeg reads back from a file: its tags, its streams' codecs, tags
// and channel counts, its chapters.
struct StreamInfo {
  std::string type;  // "video", "audio", "subtitle", "data"
  std::string codec;
  int channels = 0;
  std::string layout;          // FFmpeg's name of the channel layout ("5.1", "stereo")
  long long bit_rate = 0;      // as the container states it, 0 when it does not
  Tags tags;
  std::string tag(const std::string &key) const;
  bool has_display_matrix = false;
  double rotation = 0.0;
  std::string range;  // "tv", "pc", "unknown"
};
struct MediaInfo {
  bool opened = false;
  std::string format;
  Tags tags;
  std::vector<StreamInfo> streams;
  std::vector<Chapter> chapters;
  std::string tag(const std::string &key) const;
};
MediaInfo media_info(const std::string &path);

// The cues of a file's first subtitle stream as a player shows them:
// times in seconds from the file's start, the text of each (its styling
// left out).
std::vector<Cue> read_cues(const std::string &path);

// The top-level boxes of an MP4 or MOV file ("ftyp", "moov", "mdat"...), in
// file order, and where one of them stands (the list's size when absent).
std::vector<std::string> mp4_boxes(const std::string &path);
std::size_t box_position(const std::vector<std::string> &boxes, const std::string &name);
