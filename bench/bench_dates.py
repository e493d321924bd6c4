"""DateTransformer against what a user would write instead, and the whole
preparation of a mixed table by our steps against pandas + scikit-learn and
skrub's TableVectorizer (the `bench` extra)."""
import numpy as np
import pandas as pd

from harness import Case

SEED = 33


def iso_dates(rng, n, missing=0.02):
    """ISO date texts over about eight years; None for the missing ones."""
    dates = (np.datetime64("2015-01-01") + rng.integers(0, 3000, n)).astype(str).astype(object)
    dates[rng.random(n) < missing] = None
    return dates


def words(rng, n, count=50, prefix="w"):
    return np.array([f"{prefix}{i}" for i in range(count)], dtype=object)[rng.integers(0, count, n)]


def date_table(rng, rows, date_cols, object_cols):
    return np.column_stack([iso_dates(rng, rows) for _ in range(date_cols)] +
                           [words(rng, rows) for _ in range(object_cols)])


def date_fields(column):
    """What a user writes for one date column: parse once, read the fields."""
    t = pd.to_datetime(column)
    return [(t - pd.Timestamp(0)).total_seconds().astype(np.float32), t.year, t.month,
            t.isocalendar().week.to_numpy(dtype=np.float64, na_value=np.nan), t.dayofyear, t.day, t.dayofweek]


def idiom(X, date_cols):
    fields = [f for j in range(date_cols) for f in date_fields(X[:, j])]
    return np.column_stack([X[:, date_cols:]] + fields)


def date_transformer_cases(rng, rows, date_cols, object_cols, repeat):
    from quarvel_libs.transformers.date_time.calendar_features import DateTransformer

    X = date_table(rng, rows, date_cols, object_cols)
    headers = [f"c{j}" for j in range(X.shape[1])]
    shape = f"{rows:,} x ({date_cols} dates + {object_cols} objects)"
    fitted = DateTransformer().fit(X, column_headers_list=headers)
    yield Case(f"DateTransformer('all').fit, {shape}",
               ours=lambda: DateTransformer().fit(X, column_headers_list=headers),
               others={"(a) to_datetime + .dt fields + column_stack": lambda: idiom(X, date_cols)}, repeat=repeat)
    # What a pipeline calls: fit, then transform of the same table.
    yield Case(f"DateTransformer('all').fit_transform, {shape}",
               ours=lambda: DateTransformer().fit_transform(X, column_headers_list=headers),
               others={"(a) to_datetime + .dt fields + column_stack": lambda: idiom(X, date_cols)}, repeat=repeat)
    yield Case(f"DateTransformer('all').transform, {shape}",
               ours=lambda: fitted.transform(X),
               others={"(a) to_datetime + .dt fields + column_stack": lambda: idiom(X, date_cols)}, repeat=repeat)


def headline_date_step_cases(rng, rows, repeat):
    """The date step of the headline's pipeline: DateTransformer() without
    headers over three ISO date columns, fitted as a Pipeline fits it."""
    from quarvel_libs.transformers.date_time.calendar_features import DateTransformer

    X = date_table(rng, rows, 3, 0)
    yield Case(f"DateTransformer().fit_transform without headers, {rows:,} x 3 dates",
               ours=lambda: DateTransformer().fit_transform(X),
               others={"(a) to_datetime + .dt fields + column_stack": lambda: idiom(X, 3)}, repeat=repeat)


# ---- the headline: a whole mixed table -------------------------------------------

NUMBERS, NUMBER_TEXTS, CATEGORIES, DATES = 4, 4, 8, 3


def mixed_table(rng, rows, unseen=0.0):
    """numbers (2% NaN), number texts (5% "?"), categories (a share of labels
    never seen in training), ISO dates (2% missing)."""
    columns = []
    for _ in range(NUMBERS):
        x = rng.normal(size=rows).round(3)
        x[rng.random(rows) < 0.02] = np.nan
        columns.append(x.astype(object))
    for _ in range(NUMBER_TEXTS):
        x = rng.normal(100, 20, rows).round(2).astype(str).astype(object)
        x[rng.random(rows) < 0.05] = "?"
        columns.append(x)
    for _ in range(CATEGORIES):
        x = words(rng, rows, 30, "label")
        x[rng.random(rows) < unseen] = "unseen"
        columns.append(x)
    columns += [iso_dates(rng, rows) for _ in range(DATES)]
    return np.column_stack(columns)


NUMBER_COLS = list(range(NUMBERS + NUMBER_TEXTS))
CATEGORY_COLS = list(range(NUMBERS + NUMBER_TEXTS, NUMBERS + NUMBER_TEXTS + CATEGORIES))
DATE_COLS = list(range(NUMBERS + NUMBER_TEXTS + CATEGORIES, NUMBERS + NUMBER_TEXTS + CATEGORIES + DATES))


def ours():
    from sklearn.compose import ColumnTransformer
    from sklearn.pipeline import Pipeline

    import quarvel_libs.transformers.exportable as ex
    from quarvel_libs.transformers.date_time.calendar_features import DateTransformer

    return ColumnTransformer([
        ("numbers", Pipeline([("markers", ex.NumpyReplaceMissingValues(["?"], np.nan)),
                              ("to_float", ex.FloatStr2Float(["float_num"] * NUMBERS + ["float_str"] * NUMBER_TEXTS)),
                              ("impute", ex.NumImputer("mean", np.nan))]), NUMBER_COLS),
        ("categories", Pipeline([("unseen", ex.NumpyReplaceUnknownValues()),
                                 ("impute", ex.CatImputer("most_frequent", np.nan)),
                                 ("encode", ex.CatEncoder("ordinal", "auto", np.float64, "error"))]), CATEGORY_COLS),
        ("dates", DateTransformer(column_headers_list=[f"d{j}" for j in range(DATES)]), DATE_COLS),
    ])


def to_numbers(frame):
    return frame.apply(pd.to_numeric, errors="coerce")


def dates_to_fields(frame):
    return np.column_stack([f for name in frame for f in date_fields(frame[name].to_numpy())])


def pandas_sklearn():
    from sklearn.compose import ColumnTransformer
    from sklearn.impute import SimpleImputer
    from sklearn.pipeline import Pipeline
    from sklearn.preprocessing import FunctionTransformer, OrdinalEncoder

    return ColumnTransformer([
        ("numbers", Pipeline([("to_numeric", FunctionTransformer(to_numbers)),
                              ("impute", SimpleImputer(strategy="mean"))]), NUMBER_COLS),
        ("categories", Pipeline([("impute", SimpleImputer(strategy="most_frequent")),
                                 ("encode", OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1))]),
         CATEGORY_COLS),
        ("dates", FunctionTransformer(dates_to_fields), DATE_COLS),
    ])


def table_vectorizer():
    from skrub import TableVectorizer

    return TableVectorizer()


def headline_cases(rng, train_rows, new_rows):
    train, new = mixed_table(rng, train_rows), mixed_table(rng, new_rows, unseen=0.01)
    frame_train, frame_new = pd.DataFrame(train), pd.DataFrame(new)
    frame_train.columns = frame_new.columns = [f"c{j}" for j in range(train.shape[1])]
    # The pandas + scikit-learn version reads the columns by position too.
    others_fit = {"(a) pandas + scikit-learn": lambda: pandas_sklearn().fit(frame_train)}
    fitted_pandas = pandas_sklearn().fit(frame_train)
    others_transform = {"(a) pandas + scikit-learn": lambda: fitted_pandas.transform(frame_new)}
    try:
        fitted_skrub = table_vectorizer().fit(frame_train)
        others_fit["(b) skrub TableVectorizer"] = lambda: table_vectorizer().fit(frame_train)
        others_transform["(b) skrub TableVectorizer"] = lambda: fitted_skrub.transform(frame_new)
    except ImportError:  # the bench extra is not installed
        pass
    fitted_ours = ours().fit(train)
    shape = f"{train_rows:,} rows x {train.shape[1]} mixed columns"
    yield Case(f"Whole preparation fit, {shape}", ours=lambda: ours().fit(train), others=others_fit, repeat=3)
    yield Case(f"Whole preparation transform, {new_rows:,} new rows", ours=lambda: fitted_ours.transform(new),
               others=others_transform, repeat=3)


def cases():
    rng = np.random.default_rng(SEED)
    yield from date_transformer_cases(rng, 1_000_000, 3, 20, repeat=3)
    # The date columns of a mixed table alone, large and small (the fixed cost).
    yield from date_transformer_cases(rng, 1_000_000, 3, 0, repeat=3)
    yield from date_transformer_cases(rng, 1_000, 3, 0, repeat=50)
    yield from date_transformer_cases(rng, 100_000, 20, 180, repeat=3)
    yield from headline_date_step_cases(rng, 1_000_000, repeat=3)
    yield from headline_cases(rng, 1_000_000, 250_000)
