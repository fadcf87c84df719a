// The temporary files of a session: vsb_N.trf and vsb_N_settings.json in the
// temporary directory, N counting from 1 in each process. The directory is
// shared with every other process using it, so a name is only the job's once
// the job has created the file.
#pragma once

struct Session;

// Gives the session its temporary transforms and settings paths, numbered
// from a process-wide counter; a number whose files exist, or that another
// running job of this process will write, is passed over.
void gen_tmp_paths(Session *s);

// Claims the session's temporary transforms file, and its temporary settings
// file when it has no settings path of its own, by creating them empty and
// exclusively (mode 0600). Another process may have taken the generated
// number since: then new names are generated, a bounded number of times.
// Sets wrote_trf / wrote_settings for what it created. Returns false when the
// files cannot be created at all (the writers then report it).
bool reserve_tmp_files(Session *s);

// Removes the reserved temporary files of a job that will not fill them.
void release_tmp_files(Session *s);
