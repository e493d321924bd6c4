"""Text features against what a user would write instead: cleaning of
1,000,000 rows x 3 text columns, sentence vectors of 500,000 cells of about
25 words, and the Word2Vec training and PCA fit timed apart."""
import numpy as np
import pandas as pd

from harness import Case

CLEAN_ROWS, TEXT_COLS = 1_000_000, 3
CELLS, WORDS = 500_000, 25


def vocabulary(rng, size=5000):
    letters = np.array(list("abcdefghijklmnopqrstuvwxyz"))
    return ["".join(rng.choice(letters, rng.integers(3, 9))) for _ in range(size)]


def text_matrix(rng, vocab):
    pool = np.array([" ".join(rng.choice(vocab, 8)) for _ in range(2000)] + ["caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"] * 20
                    + [np.nan, "nan", None], dtype=object)
    return pool[rng.integers(0, len(pool), size=(CLEAN_ROWS, TEXT_COLS))]


def sentence_column(rng, vocab):
    # Zipf-like word frequencies, as in real text.
    weights = 1.0 / np.arange(1, len(vocab) + 1)
    words = np.array(vocab)[rng.choice(len(vocab), size=CELLS * WORDS, p=weights / weights.sum())]
    return np.array([" ".join(words[i * WORDS:(i + 1) * WORDS]) for i in range(CELLS)], dtype=object)


class PassThrough:
    """A reducer already fitted on 50000 rows that hands the 50 values on."""

    def fit(self, X):
        return self

    def transform(self, X):
        return X


def cases():
    import gensim.models
    from sklearn.decomposition import PCA

    import quarvel_libs.transformers.prose_features as pf

    rng = np.random.default_rng(33)
    vocab = vocabulary(rng)

    X = text_matrix(rng, vocab)
    frame = pd.DataFrame(X)
    cleaner = pf.TextTransformer({})

    def pandas_idiom():
        texts = frame.astype(str).replace("nan", "")
        return texts.apply(lambda s: s.str.encode("ascii", "ignore").str.decode("utf-8"))

    def module_steps():
        # the same method with the module functions rebound: one call per step and cell
        saved = pf.replace_nan, pf.replace_unicode
        pf.replace_nan, pf.replace_unicode = (lambda c: saved[0](c)), (lambda t: saved[1](t))
        try:
            return cleaner.replace_special_chars(X)
        finally:
            pf.replace_nan, pf.replace_unicode = saved

    yield Case("TextTransformer.replace_special_chars, 1,000,000 x 3 texts",
               ours=lambda: cleaner.replace_special_chars(X),
               others={"(a) DataFrame astype(str)/replace + str.encode/decode": pandas_idiom,
                       "(b) replace_nan + np.vectorize(replace_unicode)": module_steps}, repeat=3)

    column = sentence_column(rng, vocab)
    t = pf.Word2VecTransformer(text_columns=[0])
    corpus = [cell.split() for cell in column]
    yield Case("training: Word2VecTransformer.fit, 500,000 cells x 25 words",
               ours=lambda: t.fit(column[:, None]),
               others={"(a) gensim Word2Vec on a prepared corpus": lambda: gensim.models.Word2Vec(
                   corpus, min_count=5, vector_size=50, workers=4)}, repeat=1)
    t.fit(column[:, None])
    model = t.w2v_models[0]
    wv = model.wv

    vectors_only = pf.Word2VecTransformer(output_dim=50, text_columns=[0])
    vectors_only.w2v_models, vectors_only.truncated_svd = [model], [PassThrough()]
    vectors_only.prev_fit_size, vectors_only.is_svd_fit = [50000], [True]

    def python_loop():
        out = np.zeros((CELLS, 50))
        for i, cell in enumerate(column):
            vec, count = np.zeros(50), 0
            for word in cell.split():
                if word in wv:
                    vec += wv[word]
                    count += 1
            out[i] = vec / max(count, 1)
        return out

    def reduceat():
        index = wv.key_to_index
        rows, starts, counts = [], [], []
        for cell in column:
            found = [index[w] for w in cell.split() if w in index]
            starts.append(len(rows))
            counts.append(len(found))
            rows.extend(found)
        rows = np.asarray(rows)
        sums = np.add.reduceat(wv.vectors[rows].astype(np.float64), np.minimum(starts, len(rows) - 1), axis=0)
        sums[np.asarray(counts) == 0] = 0
        return sums / np.maximum(counts, 1)[:, None]

    yield Case("sentence vectors: generate_feature first pass, 500,000 cells x 25 words",
               ours=lambda: vectors_only.generate_feature(0, column),
               others={"(a) plain-Python loop over wv": python_loop,
                       "(b) token indices + np.add.reduceat": reduceat}, repeat=3)

    embeddings = vectors_only.generate_feature(0, column)
    picked = np.random.default_rng(33).choice(CELLS, 50000, replace=False)

    def with_pca():
        t.truncated_svd, t.prev_fit_size, t.is_svd_fit = [PCA(n_components=30)], [0], [False]
        return t.generate_feature(0, column)

    yield Case("PCA: generate_feature with the reducer fitted on 50,000 rows",
               ours=with_pca,
               others={"(a) PCA(30).fit on 50,000 rows alone": lambda: PCA(n_components=30).fit(embeddings[picked]),
                       "(b) sentence vectors alone (pass-through reducer)":
                           lambda: vectors_only.generate_feature(0, column)}, repeat=3)
