# Expected values of the results table for the fixtures of
# tests/report/results_table_test.cpp, computed with R's own lm() and
# distribution functions, independently of the program:
#   Rscript tests/support/results_table_expected.R FOLDER "SELECTED" "POSITIVE" "NEGATIVE" [STATS]
# SELECTED, POSITIVE and NEGATIVE are the run's decisions (CV and RV
# numbers, blank-separated), which fix the final design; STATS, the
# program's own CV statistics, blank-separated.  Prints C++ table rows:
# per CV the likelihood-ratio statistic from R's fits (log-likelihood with
# sigma2 = RSS / (n - 2) and the constant log(6.28318)) and pchisq's P and
# LOG10P at the program's statistic (the statistic is a difference of two
# log-likelihoods, so its own rounding is checked apart), then each final
# coefficient's estimate, standard error, t, p and log10 p from summary(lm),
# then the F test of the burden terms from anova().
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
nums <- function(s) if (is.na(s) || s == "") integer(0) else as.integer(strsplit(s, " +")[[1]])
selected <- nums(args[2]); positive <- nums(args[3]); negative <- nums(args[4])
stats <- if (length(args) >= 5) as.numeric(strsplit(args[5], " +")[[1]]) else numeric(0)
par <- scan(file.path(folder, "readin.par"), quiet = TRUE)[1:4]
n <- par[1]; ncov <- par[2]; ncv <- par[3]; nrv <- par[4]
ncol <- ncov + ncv + nrv + 2
ped <- matrix(scan(file.path(folder, "readin.ped"), quiet = TRUE)[1:(n * ncol)], nrow = n, byrow = TRUE)
covs <- ped[, 1 + seq_len(ncov), drop = FALSE]
y <- ped[, ncov + 2]
cvs <- ped[, ncov + 2 + seq_len(ncv), drop = FALSE]
rvs <- ped[, ncov + ncv + 2 + seq_len(nrv), drop = FALSE]
loglik <- function(X) {
  fit <- if (ncol(X) == 0) lm(y ~ 1) else lm(y ~ X)
  rss <- sum(residuals(fit)^2)
  s2 <- rss / (n - 2)
  -(n / 2) * (log(s2) + log(6.28318)) - rss / (2 * s2)
}
g <- function(v) formatC(v, digits = 17, format = "g")
full <- loglik(cbind(covs, cvs))
for (v in seq_len(ncv)) {
  stat <- 2 * (full - loglik(cbind(covs, cvs[, -v, drop = FALSE])))
  at <- if (length(stats) >= v) stats[v] else stat
  lp <- pchisq(at, 1, lower.tail = FALSE, log.p = TRUE)
  cat(sprintf("    {\"CV%d\", %s, %s, %s, %s},\n", v, g(stat), g(at), g(exp(lp)), g(lp / log(10))))
}
base <- cbind(covs, cvs[, selected, drop = FALSE])
X <- base
if (length(positive)) X <- cbind(X, rowSums(rvs[, positive, drop = FALSE]))
if (length(negative)) X <- cbind(X, rowSums(rvs[, negative, drop = FALSE]))
fit <- if (ncol(X) == 0) lm(y ~ 1) else lm(y ~ X)
co <- summary(fit)$coefficients
df <- fit$df.residual
for (i in seq_len(nrow(co))) {
  t <- co[i, 3]
  lp <- log(2) + pt(-abs(t), df, log.p = TRUE)
  cat(sprintf("    {%s, %s, %s, %s, %s},\n", g(co[i, 1]), g(co[i, 2]), g(t), g(exp(lp)), g(lp / log(10))))
}
if (ncol(X) > ncol(base)) {
  reduced <- if (ncol(base) == 0) lm(y ~ 1) else lm(y ~ base)
  a <- anova(reduced, fit)
  lp <- pf(a$F[2], a$Df[2], a$Res.Df[2], lower.tail = FALSE, log.p = TRUE)
  cat(sprintf("    F %s df %d %d p %s log10p %s\n", g(a$F[2]), a$Df[2], a$Res.Df[2], g(exp(lp)), g(lp / log(10))))
}
