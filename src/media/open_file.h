// Opening a media file by its path, only as a local file, through the
// engine's own descriptor.
#pragma once

#include <atomic>

#include "base/job_error.h"
#include "platform/files.h"

struct AVFormatContext;

// avformat_open_input for a local file. The file is opened by the engine
// itself, without blocking, and only when it is a regular file, then read by
// FFmpeg through an I/O context of ours: a FIFO or a device never stalls a
// job, and every read error reaches the job. The path is taken literally (a
// name like "concat:a|b" or "http://host/x" is a file name, not a protocol).
// Every other file the input makes FFmpeg open (a playlist's entries, say)
// goes through the same rule: a regular local file opened by the engine, or
// nothing. Returns 0, or FFmpeg's error (AVERROR(errno) when the file cannot
// be opened) with both texts of `error` set: "open input: %s" with FFmpeg's
// text of the error, or "open input: %s is not a regular file" / "open
// input: %s is not a local file" naming the file that was refused (the
// input, or a file it names).
//
// `cancel` (may be null: never) is the job's stop request, non-zero once
// made. From then on no read of the input or of a file it names takes place:
// each read gives AVERROR_EXIT instead, and FFmpeg's interrupt callback asks
// the same flag, so that a demuxer scanning a long stretch of useless data
// (a sparse file) stops within one read. It must outlive the context.
int open_media_file(AVFormatContext **context, const char *path, JobError *error,
                    const std::atomic<int> *cancel = nullptr);

// Closes a context, with the file and the I/O context that open_media_file
// made for it; a context opened any other way is closed as FFmpeg's
// avformat_close_input does. Sets *context to null.
void close_media_file(AVFormatContext **context);

// The stamp (identity, size, modification time) of the file a context that
// open_media_file opened reads; not known for a context opened otherwise.
FileStamp media_file_stamp(const AVFormatContext *context);

// For tests: from now on, reads of media files fail (with EIO) once `bytes`
// bytes of a file have been read; a negative value ends that. Applies to
// files opened afterwards.
void set_media_read_failure_after(long long bytes);

// For tests: from now on `observer` (null: none) is called before every read
// of a media file takes place, with the offset it reads at, on the thread
// that reads.
using MediaReadObserver = void (*)(void *context, long long offset);
void set_media_read_observer(MediaReadObserver observer, void *context);
