/*
 * null_model.h - which terms the null model of a set's tests holds: the
 * intercept and the covariates always, and by default every CV of the set
 * as well, so that a test of the RVs is not a test of the CVs too.  One
 * definition of the choice and of its command-line names
 * (--null-model covariates-and-cvs | covariates), for every user of it.
 */
#ifndef CORE_NULL_MODEL_H
#define CORE_NULL_MODEL_H

#include <string.h>

namespace dornel {

enum class NullModel {
    covariates_and_cvs,  // intercept, covariates and every CV (the default)
    covariates,          // intercept and covariates only
};

// The command-line name of a choice.
inline const char *null_model_name(NullModel m) {
    return m == NullModel::covariates ? "covariates" : "covariates-and-cvs";
}

// The choice named `text`; false, with *out unchanged, for any other text.
inline bool parse_null_model(const char *text, NullModel *out) {
    if (strcmp(text, "covariates-and-cvs") == 0) {
        *out = NullModel::covariates_and_cvs;
        return true;
    }
    if (strcmp(text, "covariates") == 0) {
        *out = NullModel::covariates;
        return true;
    }
    return false;
}

}  // namespace dornel

#endif  // CORE_NULL_MODEL_H
