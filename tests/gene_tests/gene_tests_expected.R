# The pieces of the GENE_TEST rows of a fixture folder, computed with R's
# own lm(), qr() and eigen(), independently of the program:
#   Rscript tests/gene_tests/gene_tests_expected.R FOLDER [covariates] > pieces.txt
#   python3 tests/gene_tests/reference_values.py table pieces.txt
# The null model is lm(y ~ covariates + every CV) (covariates only with the
# second argument); sigma2 = RSS / df.residual; for the RVs with a carrier,
# maf = colSums(G) / (2 n), w = dbeta(maf, 1, 25), U = G'r, C = G'(I - H)G
# from the null model's QR.  Prints one "key values..." line each: the
# burden fit (lm with the burden score added, its t squared and the F
# tail), SKAT's Q and the eigenvalues of W C W, the SKAT-O inputs s and k,
# and the ACAT-V p-values (log) and weights.
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
with_cvs <- length(args) < 2 || args[2] != "covariates"
par <- scan(file.path(folder, "readin.par"), quiet = TRUE)[1:4]
n <- par[1]; ncov <- par[2]; ncv <- par[3]; nrv <- par[4]
ncol <- ncov + ncv + nrv + 2
ped <- matrix(scan(file.path(folder, "readin.ped"), quiet = TRUE)[1:(n * ncol)],
              nrow = n, byrow = TRUE)
covs <- ped[, 1 + seq_len(ncov), drop = FALSE]
y <- ped[, ncov + 2]
cvs <- ped[, ncov + 2 + seq_len(ncv), drop = FALSE]
rvs <- ped[, ncov + ncv + 2 + seq_len(nrv), drop = FALSE]
X <- if (with_cvs) cbind(covs, cvs) else covs
fit0 <- if (ncol(X) == 0) lm(y ~ 1) else lm(y ~ X)
r <- residuals(fit0)
sigma2 <- sum(r^2) / fit0$df.residual
G <- rvs[, colSums(rvs != 0) > 0, drop = FALSE]
mac <- colSums(G)
maf <- mac / (2 * n)
w <- dbeta(maf, 1, 25)
U <- as.vector(crossprod(G, r))
C <- crossprod(G, qr.resid(fit0$qr, G))
g <- function(v) paste(formatC(v, digits = 17, format = "g"), collapse = " ")

B <- as.vector(G %*% w)
fit1 <- if (ncol(X) == 0) lm(y ~ B) else lm(y ~ X + B)
co <- summary(fit1)$coefficients
t <- co["B", 3]
df <- fit1$df.residual
cat("burden_beta", g(co["B", 1]), "\n")
cat("burden_se", g(co["B", 2]), "\n")
cat("burden_f", g(t^2), "\n")
cat("burden_df", df, "\n")
cat("burden_log_p", g(pf(t^2, 1, df, lower.tail = FALSE, log.p = TRUE)), "\n")

K <- diag(w, length(w)) %*% C %*% diag(w, length(w))
cat("skat_q", g(sum((w * U)^2) / sigma2), "\n")
ev <- eigen(K, symmetric = TRUE, only.values = TRUE)$values
cat("skat_eigenvalues", g(ev[ev > 1e-10 * max(ev)]), "\n")
cat("s", g(w * U / sqrt(sigma2)), "\n")
cat("k", g(as.vector(K)), "\n")

single <- mac > 10
lp <- numeric(0); wt <- numeric(0)
for (j in which(single)) {
  lp <- c(lp, pchisq(U[j]^2 / (sigma2 * C[j, j]), 1, lower.tail = FALSE, log.p = TRUE))
  wt <- c(wt, w[j]^2 * maf[j] * (1 - maf[j]))
}
if (any(!single)) {
  pool <- which(!single)
  wu <- sum(w[pool] * U[pool])
  v <- sigma2 * as.numeric(t(w[pool]) %*% C[pool, pool, drop = FALSE] %*% w[pool])
  lp <- c(lp, pchisq(wu^2 / v, 1, lower.tail = FALSE, log.p = TRUE))
  wt <- c(wt, mean(w[pool]^2 * maf[pool] * (1 - maf[pool])))
}
cat("acatv_log_p", g(lp), "\n")
cat("acatv_weight", g(wt), "\n")
cat("counts", sum(single), sum(!single), "\n")  # RVs tested singly, pooled
