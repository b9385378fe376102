/*
 * null_model.h - which columns the null model of a set's tests holds
 * (--null-model): the intercept, the covariates and every CV of the set
 * (the default, `cvs`), or the intercept and the covariates alone
 * (`covariates`, the global null: no CV and no RV of the set acts).
 * One setting for the permutation test of the burden F and the standard
 * gene tests.
 */
#ifndef CORE_NULL_MODEL_H
#define CORE_NULL_MODEL_H

#include <string.h>

namespace dornel {

enum class NullModel { covariates_and_cvs, covariates };

// The value of --null-model: "cvs" or "covariates"; false for anything else.
inline bool parse_null_model(const char *text, NullModel *out) {
    if (strcmp(text, "cvs") == 0) {
        *out = NullModel::covariates_and_cvs;
        return true;
    }
    if (strcmp(text, "covariates") == 0) {
        *out = NullModel::covariates;
        return true;
    }
    return false;
}

// The option's value for a setting ("cvs" or "covariates").
inline const char *null_model_name(NullModel m) {
    return m == NullModel::covariates ? "covariates" : "cvs";
}

}  // namespace dornel

#endif  // CORE_NULL_MODEL_H
