// What an output carries over from its input beside the pictures and sounds:
// the container's tags (title, creation time, place, QuickTime's com.apple.*
// keys), each kept stream's tags (language, title, handler) and the
// chapters. A tag the output's muxer has no place for is left out by the
// muxer itself; tags that describe the old file rather than the video (its
// brand, its encoder, Matroska's per-stream statistics) are not carried.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

// Copies the tags of `from` into *to, but those that describe the old file.
// False when memory ran out.
bool carry_tags(const AVDictionary *from, AVDictionary **to);

// The input's timecode (the time of its first frame on the camera's clock)
// for the output's video, whose tags *to are: a video stream's own
// "timecode" tag is carried with its tags; where it has none, the
// container's, or that of a timecode track the demuxer did not tie to the
// video. MOV and MP4 write it as a timecode track at the video's rate.
// False when memory ran out.
bool carry_timecode(const AVFormatContext *input, AVDictionary **to);

// Copies the chapters of `input` into `output`, moved so that `start` (in
// `start_base` units; AV_NOPTS_VALUE: 0) is the output's time 0; a chapter
// that ends before it is left out, one that begins before it begins at 0.
// False when memory ran out.
bool carry_chapters(const AVFormatContext *input, AVFormatContext *output, std::int64_t start,
                    AVRational start_base);
