// A failure as one JSON object in the form of the library's own failure
// reports, {"ok":false,"error":"..."}, so --json output keeps one object per
// file or input whatever went wrong.
#pragma once

#include <string>

std::string failure_json(const std::string &message);
