/*
 * videostabilizer.h - plain C interface of the video stabilization engine.
 *
 * The library probes, analyzes and stabilizes video files. Analyses and
 * stabilizations run as sessions on worker threads of their own: a host starts
 * a job, polls it, reads its result and frees it. Blocking variants run a job
 * to completion and hand back its report.
 *
 * Conventions shared by every function:
 *  - Paths and texts are NUL-terminated 8-bit strings, passed through as they
 *    are (UTF-8 on Linux). A path longer than 1023 bytes is refused ("path
 *    too long"): cut, it would name another file. Other texts longer than
 *    the library's buffers are cut.
 *  - Users' files come first. Files are read only when they are regular
 *    files (a FIFO or a device is refused at once, never waited on), and so
 *    are the files an input names, such as a playlist's segments ("open
 *    input: <file> is not a regular file" / "... is not a local file";
 *    concat lists, which FFmpeg reads past that rule, are refused). Paths
 *    are compared as files, not as texts (a hard or symbolic link to a file
 *    is that file): a job never writes over its own input, the transforms
 *    or settings file it reads, or a file another running job of this
 *    process reads or writes. An output, and a settings file at a path the
 *    host names, is written as a new file beside the path (same directory,
 *    hidden name) and takes the path's place only once it is complete; a
 *    job that fails or is cancelled removes only that file of its own, so
 *    whatever stood at the path before stays as it was. A finished output
 *    that cannot take its path's place (say a directory was made there
 *    meanwhile) fails the job with "cannot replace output file <path>".
 *    Every file the library writes is on stable storage (fsync) before it
 *    takes its path, and its directory entry after. No file the library
 *    opens takes descriptor 0, 1 or 2, which a host may have closed: one
 *    that lands there is moved higher and the low descriptor held open on
 *    /dev/null, so nothing written to the standard streams reaches a file.
 *  - Every returned `const char *` points into storage owned by the library.
 *    The host never frees it. Each function says until when the text stays
 *    valid; copy it if you need it longer.
 *  - Failures leave a short message in the process-wide error text, read with
 *    videostabilizer_last_error(). The functions that can fail empty it first.
 *  - Every function may be called from any thread. No function throws or
 *    calls back into the host.
 *
 * Session ids are 0 to 15. States: 2 running, 3 done, 4 cancelled, 5 failed;
 * -1 for an id that names no session.
 */
#ifndef VIDEOSTABILIZER_H
#define VIDEOSTABILIZER_H

#if defined(_WIN32)
#  if defined(VIDEOSTABILIZER_BUILDING)
#    define VIDEOSTABILIZER_API __declspec(dllexport)
#  else
#    define VIDEOSTABILIZER_API __declspec(dllimport)
#  endif
#else
#  define VIDEOSTABILIZER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Session states reported by videostabilizer_status and in the progress JSON. */
#define VIDEOSTABILIZER_RUNNING   2
#define VIDEOSTABILIZER_DONE      3
#define VIDEOSTABILIZER_CANCELLED 4
#define VIDEOSTABILIZER_FAILED    5

/*
 * Version text of the engine: "1.0.0 (libavformat 63.4.100, swscale 10)".
 * Result: a static buffer of the library, filled once and never changed;
 * valid for the life of the library.
 */
VIDEOSTABILIZER_API const char *videostabilizer_version(void);

/*
 * The last error text of the process: the message of the last failing call
 * or job, or "" when the last call that clears it succeeded. There is one
 * text for the whole process, written by host calls and by worker threads.
 * Result: never NULL; a copy of that text taken when called, in a buffer of
 * the calling thread, valid (and unchanged) until that thread's next
 * videostabilizer_last_error call or until the thread ends.
 */
VIDEOSTABILIZER_API const char *videostabilizer_last_error(void);

/*
 * Probes a video file and reports its facts as one line of JSON:
 * {"ok":"true","duration_s":..,"width":..,"height":..,"fps":..,
 *  "has_audio":true|false,"codec":"..","size_bytes":..,"bitrate":..}
 *  input_path: the file to probe.
 *  out_json:   receives the report on success, NULL on failure (it is not
 *              touched when out_json itself is NULL).
 * Result: 1 on success, 0 on failure (reason in videostabilizer_last_error).
 * The report lives in a library buffer of the calling thread, valid until
 * that thread's next probe call or until the thread ends (a probe on another
 * thread never touches it).
 */
VIDEOSTABILIZER_API int videostabilizer_probe(const char *input_path, const char **out_json);

/*
 * Starts an analysis of input_path on a worker thread and returns at once.
 * The analysis measures the camera motion and writes a transforms file and a
 * settings file; a later stabilization of the same input (same path text) in
 * this process finds them without being told.
 *  input_path:    the video to analyze (required).
 *  settings_path: where to write the settings JSON; NULL or "" writes it to a
 *                 temporary file (its path is in the result report).
 * Result: the session id 0..15; -1 "empty input", "path too long",
 * "settings path is the input", "settings path is the transforms file"
 * (one an earlier analysis wrote, or the job's own; a job that finds so only
 * once it names its files fails with it before writing anything), "settings
 * path is not a regular file" (something else stands there), "settings file
 * name too long" (longer than its file system allows), "output path
 * is in use by another job" (a running job reads or writes the settings
 * path); -2 "too many sessions" (16 running or unfreed sessions); -9
 * "thread start failed".
 */
VIDEOSTABILIZER_API int videostabilizer_analyze_start(const char *input_path,
                                                      const char *settings_path);

/*
 * Starts a stabilization of input_path into output_path on a worker thread
 * and returns at once. The container follows the output's extension (.mp4,
 * .m4v, .mov, .mkv, .avi, .ts, .webm; anything else gives MP4), or the
 * "format" option; video is H.264 unless "codec" says otherwise. A container that cannot hold it (WebM)
 * fails the job before the input is read: "output format webm cannot hold
 * h264 video".
 *  options_json: NULL, "" or a JSON object with any of
 *    "mode" ("smooth"|"optical": the optical mode measures the motion
 *    itself, below a pixel, over the whole input before it renders, so it
 *    needs no analysis; with transforms it plans as many frames as they
 *    hold), "strength" (0..10, default 5; "auto": the strength an analysis
 *    would suggest for the shake the job measures, or for the transforms'
 *    path in the smooth mode),
 *    "crop" ("max" keeps the full frame),
 *    "max_crop" (a number from 0 to 40: the most the crop may take, in
 *    percent of the width; the path is the smoothest that crop allows),
 *    "horizon" ("lock" holds the output's roll at the clip's average: the
 *    turn is removed, not smoothed; it keeps an average tilt, it does not
 *    level a tilted horizon; "free", the default, smooths it),
 *    "sharpen" (default true),
 *    "keep_audio" (default true: the input's first audio stream is
 *    re-encoded as AAC stereo into stream 1; silently left out when no AAC
 *    encoder can be set up),
 *    "transforms" (transforms file to use),
 *    "settings" (settings file naming the transforms file),
 *    "format" (one of "mp4", "m4v", "mov", "mkv", "avi", "ts", "webm",
 *    ignoring case: the container whatever the output's name),
 *    "codec" ("h264", the default; "hevc", tagged hvc1 in MP4 and MOV; or
 *    "auto": HEVC for outputs deeper than 8 bits, else H.264),
 *    "bit_depth" (8, the default; 10; or "source": 10 when the input has
 *    more than 8 bits per sample. A 10-bit output is warped and sharpened
 *    at 10 bits and carries the input's colour tags, mastering display and
 *    content light level, from the input's container or else its first
 *    frame, in the container and the bitstream),
 *    "crf" (constant quality, a whole number 0..51, instead of a bit rate),
 *    "bitrate" (average bits per second, any positive number, taken as
 *    given; or "source": the input's own video bit rate; not with "crf";
 *    default: the container's bit rate limited to 0.5..10 Mb/s),
 *    "preset" ("ultrafast", "superfast", "veryfast", "faster", "fast" (the
 *    default), "medium", "slow", "slower", "veryslow", "placebo"),
 *    "audio" ("first" or "all", default "first": with "keep_audio", the
 *    input's first audio stream, or every audio stream in input order),
 *    "audio_codec" ("aac" or "copy", default "aac": each kept track
 *    re-encoded as AAC stereo; "copy" writes it packet for packet on its
 *    own timestamps where the container holds its codec, and encodes it as
 *    AAC in its own channel layout, up to 7.1, at 64 kb/s a channel where
 *    it does not),
 *    "subtitles" (true or false, default false: every subtitle stream of
 *    the input, timed with the video, copied where the container holds its
 *    format, else converted to the text format it holds (SubRip or ASS
 *    into mov_text for MP4 and MOV, mov_text into SubRip for Matroska);
 *    AVI holds none, TS no text),
 *    "metadata" (true or false, default true: the input's container tags,
 *    QuickTime's com.apple.* keys included, the tags of every kept stream
 *    (language, title, handler) and the chapters, moved with the video,
 *    are carried into the output where its container has a place for
 *    them, and the input's timecode as the output video's (a timecode
 *    track in MOV and MP4); false leaves them out. The rotation and the colour description
 *    of the video stay either way),
 *    "faststart" (true or false, default false: in MP4, MOV and M4V the
 *    index comes before the data, so the file plays while it loads; other
 *    containers ignore it),
 *    "overwrite" (default true: the finished output replaces a file at
 *    output_path; false: it replaces nothing, the start refuses an output
 *    that is there with "output <path> exists; nothing replaced", and a
 *    file that appears there while the job runs fails it with "output
 *    <path> appeared during the job; nothing replaced"; the plan and the
 *    compare video follow the same rule, with "plan <path> ..." and
 *    "compare <path> ..."; only true or false),
 *    "plan" (a file to write the applied plan to, as CSV: a first line
 *    "# mode=M strength=S zoom=Z crop_percent=C", the column names, then
 *    per frame of the path "frame,camera_x,camera_y,camera_angle,path_x,
 *    path_y,path_angle,correction_x,correction_y,correction_angle,zoom":
 *    the camera path worked from, the path followed, the warp's correction
 *    in pixels and radians and the frame's zoom; it takes its path only
 *    when the job succeeds, and as "overwrite" allows),
 *    "compare" (a file to write a before-and-after video to: each input
 *    frame on the left beside its stabilized frame on the right, both
 *    scaled down to at most 640 pixels wide (the halves' width a multiple
 *    of 32), 8-bit 4:2:0 H.264 at constant quality whatever the output's
 *    depth and codec, in the container its extension names (MP4 for one the
 *    table does not name; WebM fails the job: "compare format webm cannot
 *    hold h264 video"); made from the frames the job renders, it takes its
 *    path only when the job succeeds, and as "overwrite" allows).
 *  Interlaced input is deinterlaced (bwdif, one frame per frame) before the
 *  analysis and the render; the output is progressive.
 *  The keys above "format" take any value, each by its own rule; "format"
 *  and keys added after it refuse a value outside their range.
 *  In the paths of "transforms", "settings", "plan" and "compare" the escapes \udc80 to
 *  \udcff stand for the bytes 0x80 to 0xFF, so that a path that is not
 *  UTF-8 can be given (Python's json.dumps writes them for such a path
 *  decoded with os.fsdecode).
 * Without transforms from the options, the registry or a settings file,
 * the smooth mode fails with its "no transforms" error; so do both modes
 * when the "transforms" or "settings" option names a file that gives none.
 * Result: the session id 0..15; -1 "empty path", "path too long" (also for
 * the "transforms", "settings", "plan" and "compare" options), "bad
 * options_json",
 * "bad option max_crop", "bad option horizon", "bad option format" (and so
 * for any other strict key, naming it: "bad option overwrite"), "output
 * path is the input", "output path is the transforms file", "output path
 * is the settings file" (the files the options name, or the transforms
 * file of an earlier analysis of any input), "output path is not a regular
 * file", "output file name too long" (longer than its file system allows),
 * "output <path> exists; nothing replaced", "plan path is the input",
 * "plan path is the output", "plan path is the transforms file", "plan
 * path is the settings file", "plan path is not a regular file", "plan
 * file name too long", "plan <path> exists; nothing replaced" ("overwrite"
 * false), "compare
 * path is the input" (and so: "... the output", "... the plan", "... the
 * transforms file", "... the settings file", "compare path is not a
 * regular file", "compare file name too long"), "compare <path> exists;
 * nothing replaced" ("overwrite" false), "output path is in use by another
 * job" (also when the plan or the compare path is); -2 "too many
 * sessions"; -9 "thread start failed".
 * A job whose transforms file, found through an earlier analysis or a
 * settings file, is its output, its plan or its compare video fails with
 * "output path is the transforms file", "plan path is the transforms file"
 * or "compare path is the transforms file" before it writes anything; a
 * plan that cannot be written fails the job with "cannot write plan
 * <path>" before the output is; a compare video that cannot be written
 * fails it with "cannot write compare video <path>". Transforms that do not belong to the
 * input fail the job with a message naming why: "settings file <path> is for
 * a WxH video, the input is WxH", "input <path> changed since it was
 * analyzed (another file|its size|its modification time); analyze it
 * again", "transforms file <path> moves the camera N px between rows A and
 * B, more than the WxH frame's diagonal", "... turns the camera N rad
 * between rows A and B, more than a quarter turn" (a value that is not
 * finite or beyond 1e9 makes the file unreadable: "no transforms", with
 * "transforms file <path> has an impossible value in row N (no camera
 * path)" in the process-wide text). The report's "frames" counts the
 * frames of the output. When the output had to leave out a stream it was
 * asked to keep, the report ends with a "notes" member naming it, one
 * clause per kind of stream, joined by "; ": "kept 2 of 3 audio tracks:
 * track 3 (truehd) does not fit .mp4" (or "cannot be decoded", "could not
 * be written to .mp4"); otherwise it has no "notes".
 */
VIDEOSTABILIZER_API int videostabilizer_stabilize_start(const char *input_path,
                                                        const char *output_path,
                                                        const char *options_json);

/*
 * State of a session: 2 running, 3 done, 4 cancelled, 5 failed, or -1 when
 * the id names no session (out of range or freed).
 */
VIDEOSTABILIZER_API int videostabilizer_status(int session_id);

/*
 * Progress of a session as JSON:
 * {"state":2,"percent":42,"pass":"detect"|"transform","frames_done":..,
 *  "frames_total":..}, or {"state":-1} for an id that names no session.
 * Result: a buffer of the calling thread, valid until that thread's next
 * videostabilizer_progress or videostabilizer_result call or until the
 * thread ends.
 */
VIDEOSTABILIZER_API const char *videostabilizer_progress(int session_id);

/*
 * Result of a session as JSON. While the job runs: its progress report (the
 * same buffer as videostabilizer_progress). Once it has ended: the analysis
 * report, the stabilization report, or {"ok":false,"error":"..."} for a
 * cancelled or failed job; {"ok":false,"error":"bad job"} for an id that
 * names no session. Every report is strict JSON: the texts in it (paths, the
 * error) have their quotation marks and backslashes escaped and their
 * control characters written as \u00xx; a failure text is cut after 506
 * characters of its escaped form, never inside an escape.
 * Result: for an ended job a buffer of the session, valid until the session
 * is freed; otherwise as videostabilizer_progress.
 */
VIDEOSTABILIZER_API const char *videostabilizer_result(int session_id);

/*
 * Asks a running job to stop; it ends soon after as cancelled. Does nothing
 * for an id that names no session or a job that has already ended.
 */
VIDEOSTABILIZER_API void videostabilizer_cancel(int session_id);

/*
 * Releases a session: waits until its worker has ended (it does not cancel
 * it), then, unless the job succeeded, deletes the temporary files the job
 * created (a stabilization that did not succeed has already removed its
 * unfinished output, and never touched the output path). The id may then
 * be given to a new job.
 * Does nothing for an id that names no session. Free each id once, from one
 * thread, after the last use of its texts.
 */
VIDEOSTABILIZER_API void videostabilizer_free(int session_id);

/*
 * Runs an analysis to completion (see videostabilizer_analyze_start) and
 * frees its session.
 *  out_json: receives the analysis report on success, NULL on failure; must
 *            not be NULL ("out_json NULL").
 * Result: 1 when the analysis finished, else 0 with the job's message in
 * videostabilizer_last_error. The report lives in a library buffer of the
 * calling thread, valid until that thread's next videostabilizer_analyze
 * call or until the thread ends.
 */
VIDEOSTABILIZER_API int videostabilizer_analyze(const char *input_path,
                                                const char *settings_path,
                                                const char **out_json);

/*
 * Runs a stabilization to completion (see videostabilizer_stabilize_start)
 * and frees its session.
 *  out_json: receives the stabilization report on success, NULL on failure;
 *            must not be NULL ("out_json NULL").
 * Result: 1 when the stabilized file was written, else 0 with the job's
 * message in videostabilizer_last_error (nothing is left at output_path
 * but what stood there before). The
 * report lives in a library buffer of the calling thread, valid until that
 * thread's next videostabilizer_stabilize call or until the thread ends.
 */
VIDEOSTABILIZER_API int videostabilizer_stabilize(const char *input_path,
                                                  const char *output_path,
                                                  const char *options_json,
                                                  const char **out_json);

#ifdef __cplusplus
}
#endif

#endif /* VIDEOSTABILIZER_H */
