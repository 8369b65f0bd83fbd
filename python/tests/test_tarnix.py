"""The Python package against the tool: the same results, the same errors,
and sizing that leaves the interpreter free.

Run by CTest with PYTHONPATH naming the build tree's python/ folder and
TARNIX_TOOL the tool built with it.
"""

import json
import os
import subprocess
import sys
import threading
import time
import warnings
from pathlib import Path

import pandas
import pytest

import tarnix

TOOL = os.environ["TARNIX_TOOL"]
SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
EXAMPLE_PROJECTS = sorted(p for p in EXAMPLES.iterdir() if p.suffix in (".json", ".csv"))


def tool(*arguments):
    return subprocess.run([TOOL, "size", *map(str, arguments)], capture_output=True, text=True)


def tool_error(*arguments):
    """The tool's fault, without its "tarnix: " prefix."""
    run = tool(*arguments)
    assert run.returncode == 2, run.stderr
    assert run.stderr.startswith("tarnix: ")
    return run.stderr.strip().splitlines()[-1][len("tarnix: "):]


def size_and_warnings(project, **options):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        results = tarnix.size(project, **options)
    assert all(w.category is tarnix.ProjectWarning for w in caught)
    return results, [str(w.message) for w in caught]


def tool_warnings(stderr):
    return [line[len("tarnix: warning: "):] for line in stderr.splitlines()
            if line.startswith("tarnix: warning: ")]


@pytest.mark.parametrize("project", EXAMPLE_PROJECTS, ids=lambda p: p.name)
def test_results_are_the_tools_json(project):
    expected = tool(project, "--format", "json")
    assert expected.returncode in (0, 1), expected.stderr
    results, warned = size_and_warnings(str(project))
    assert results.to_json() == expected.stdout
    assert warned == tool_warnings(expected.stderr)
    assert list(results) == json.loads(expected.stdout)["lines"]
    assert len(results) == len(results.lines) and results[0]["name"] == results.lines[0]["name"]
    csv = tool(project, "--format", "csv").stdout
    assert list(results.to_frame().columns) == csv.splitlines()[0].split(",")


def test_options_reach_the_run():
    project = EXAMPLES / "plant.json"
    expected = tool(project, "--format", "json", "--units", "metric", "--schedule", "40",
                    "--roughness", "0.0457", "MM", "--allowance", "0.2", "PSI",
                    "--erosional-c", "125", "--jobs", "2")
    results = tarnix.size(project, units="metric", schedule="40", roughness=(0.0457, "MM"),
                          allowance=(0.2, "PSI"), erosional_c=125, jobs=2)
    assert results.to_json() == expected.stdout


@pytest.mark.parametrize(
    "csv, read",
    [("line-list.csv", {}), ("spreadsheet-line-list.csv", {"sep": ";", "decimal": ","})],
)
def test_a_frame_gives_the_results_of_its_csv(csv, read):
    frame = pandas.read_csv(EXAMPLES / csv, **read)
    from_file, file_warnings = size_and_warnings(EXAMPLES / csv)
    from_frame, frame_warnings = size_and_warnings(frame)
    assert list(from_frame) == list(from_file)
    assert frame_warnings == [w.replace(str(EXAMPLES / csv), "<DataFrame>") for w in file_warnings]
    assert from_frame.run["project"] == "<DataFrame>"


def test_nan_and_none_in_a_frame_are_absent_values(tmp_path):
    frame = pandas.DataFrame({
        "line": ["L-1", "L-2"],
        "method": ["economic", None],
        "TOTAL MASS FLOW [LB/H]": [36000.0, float("nan")],
        "LIQUID MASS FLOW [LB/H]": [float("nan"), 36000.0],
        "TOTAL MASS DENSITY [PCF]": [62.3, 62.3],
        "LIQUID MASS DENSITY [PCF]": [float("nan"), 62.3],
        "ESTIMATED FLUID VISCOSITY [CPOISE]": [0.8, 0.8],
    })
    csv = tmp_path / "lines.csv"
    csv.write_text(
        "line,method,TOTAL MASS FLOW [LB/H],LIQUID MASS FLOW [LB/H],TOTAL MASS DENSITY [PCF],"
        "LIQUID MASS DENSITY [PCF],ESTIMATED FLUID VISCOSITY [CPOISE]\n"
        "L-1,economic,36000,,62.3,,0.8\n"
        "L-2,,,36000,62.3,62.3,0.8\n")
    from_frame = list(tarnix.size(frame))
    assert from_frame == list(tarnix.size(csv))
    assert [line["result"] for line in from_frame] == [1, 1]


BAD_STREAM = {"streams": [{"name": "S-1", "values": {"TOTAL MASS FLOW": "a lot"}}],
              "lines": [{"name": "L-1", "stream": "S-1"}]}


@pytest.mark.parametrize(
    "project, options, arguments",
    [
        ("missing.json", {}, []),
        (EXAMPLES / "plant.json", {"allowance": (0.5, "FURLONGS")}, ["--allowance", "0.5", "FURLONGS"]),
        (EXAMPLES / "plant.json", {"schedule": "7"}, ["--schedule", "7"]),
        (EXAMPLES / "plant.json", {"cache_dir": "/"}, ["--cache-dir", "/"]),
        (EXAMPLES / "plant.json", {"basis": "no-basis.json"}, ["--basis", "no-basis.json"]),
    ],
)
def test_errors_carry_the_tools_text(project, options, arguments):
    with pytest.raises(tarnix.ProjectError) as raised:
        tarnix.size(project, **options)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == tool_error(project, *arguments)


def test_a_dicts_errors_name_the_json_path(tmp_path):
    file = tmp_path / "bad.json"
    file.write_text(json.dumps(BAD_STREAM))
    with pytest.raises(tarnix.ProjectError) as raised:
        tarnix.size(BAD_STREAM)
    assert str(raised.value) == "<dict>" + tool_error(file)[len(str(file)):]
    assert "(streams[0])" in str(raised.value)
    with pytest.raises(tarnix.ProjectError, match="finite"):
        tarnix.size({"streams": [{"name": "S", "values": {"TOTAL MASS FLOW": float("nan")}}]})


def test_an_unusable_database_is_a_database_error(tmp_path):
    (tmp_path / "ZUROZA").write_bytes(b"not a database, not even SQLite" * 100)
    with pytest.raises(tarnix.DatabaseError) as raised:
        tarnix.size(EXAMPLES / "plant.json", cache_dir=tmp_path)
    assert str(raised.value) == tool_error(EXAMPLES / "plant.json", "--cache-dir", tmp_path)
    with pytest.raises(tarnix.DatabaseError):
        tarnix.Database(tmp_path).tables()


@pytest.fixture(scope="module")
def large_project(tmp_path_factory):
    path = tmp_path_factory.mktemp("large") / "large.json"
    subprocess.run([sys.executable, str(SOURCE / "bench" / "generate_project.py"), "20000",
                    str(path)], check=True)
    return path


def test_sizing_releases_the_interpreter(large_project):
    # A second thread counts, noting the longest pause between two counts.
    # Were the interpreter lock held while the lines are sized, it would
    # stand still for the whole call, in every try. A loaded machine can
    # stall the counting thread by itself for a while, so one of three
    # tries must show it: with the lock held, none can.
    def one_try():
        state = {"ticks": 0, "pause": 0.0, "stop": False}

        def count():
            last = time.perf_counter()
            while not state["stop"]:
                now = time.perf_counter()
                state["pause"] = max(state["pause"], now - last)
                state["ticks"] += 1
                last = now

        counter = threading.Thread(target=count)
        counter.start()
        try:
            time.sleep(0.01)
            state["pause"], before = 0.0, state["ticks"]
            start = time.perf_counter()
            results = tarnix.size(large_project, jobs=1)
            call = time.perf_counter() - start
            pause, ticks = state["pause"], state["ticks"] - before
        finally:
            state["stop"] = True
            counter.join()
        assert len(results) == 20000
        return ticks > 0 and pause < call / 3, (pause, call)

    tries = []
    for _ in range(3):
        released, figures = one_try()
        tries.append(figures)
        if released:
            break
    assert released, tries


def test_two_threads_get_their_own_results(large_project):
    projects = [(large_project, "inch-pound"), (EXAMPLES / "plant-metric.json", "metric"),
                (EXAMPLES / "plant.json", "metric")]
    alone = [tarnix.size(p, units=u).to_json() for p, u in projects]
    together = [None] * len(projects)

    def work(i):
        together[i] = tarnix.size(projects[i][0], units=projects[i][1]).to_json()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(projects))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone


def test_summary_counts_lines_by_verdict():
    results = tarnix.size(EXAMPLES / "line-list.csv")
    verdicts = [line["rating"]["verdict"] if "rating" in line else "not sized" for line in results]
    assert results.summary == {v: verdicts.count(v) for v in set(verdicts)}
    assert sum(results.summary.values()) == len(results)


def test_report_and_write_match_the_tools_files(tmp_path):
    project = EXAMPLES / "plant.json"
    results = tarnix.size(project)
    results.report(tmp_path / "python.html")
    tool(project, "--output", tmp_path / "tool.html")
    assert (tmp_path / "python.html").read_text() == (tmp_path / "tool.html").read_text()
    results.write(tmp_path / "python.csv")
    assert (tmp_path / "python.csv").read_text() == tool(project, "--format", "csv").stdout
    results.write(tmp_path / "python.xlsx")
    assert (tmp_path / "python.xlsx").read_bytes()[:2] == b"PK"
    with pytest.raises(tarnix.ProjectError) as raised:
        results.write(tmp_path / "python.results")
    assert str(raised.value) == tool_error(project, "--output", tmp_path / "python.results")
    assert not (tmp_path / "python.results").exists()


def test_database_tables_export_and_build_back(tmp_path):
    bundled = tarnix.Database()
    names = bundled.tables()
    assert "PIPE_DIAMETER_IP" in names
    rows = bundled.table("PIPE_DIAMETER_IP")
    frame = bundled.table_frame("PIPE_DIAMETER_IP")
    assert [tuple(r) for r in frame.itertuples(index=False)] == rows
    written = bundled.export_csv(tmp_path / "csv")
    assert sorted(Path(p).stem for p in written) == sorted(names)
    built = subprocess.run([TOOL, "db", "build", tmp_path / "csv", tmp_path / "db"],
                           capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    copy = tarnix.Database(tmp_path / "db")
    assert all(copy.table(name) == bundled.table(name) for name in names)
    with pytest.raises(tarnix.DatabaseError):
        bundled.table("NO_SUCH_TABLE")


def test_the_example_script_prints_the_flagged_lines(tmp_path):
    script = subprocess.run([sys.executable, str(EXAMPLES / "size_with_python.py"),
                             str(tmp_path / "results.csv")], capture_output=True, text=True)
    assert script.returncode == 0, script.stderr
    flagged = {line["name"] for line in tarnix.size(EXAMPLES / "line-list.csv",
                                                    allowance=(0.5, "PSI"))
               if line["result"] != 1 or line["rating"]["verdict"] in ("WARN", "FAIL")}
    printed = {row.split()[0] for row in script.stdout.splitlines() if row.startswith("P-")}
    assert flagged and printed == flagged
    assert pandas.read_csv(tmp_path / "results.csv")["name"].tolist()[0] == "P-601"


def test_import_checks_as_the_tool_does(tmp_path):
    database = tmp_path / "db"
    subprocess.run([TOOL, "db", "build", SOURCE / "data" / "zuroza", database], check=True)
    sources = tmp_path / "sources"
    sources.mkdir()
    table = sources / "PIPE_DIAMETER_IP.csv"
    table.write_text("SIZE,INSIDE\n2,2.067\nwide,3.068\n")
    tool_import = subprocess.run([TOOL, "db", "import", database, "PIPE_DIAMETER_IP", table],
                                 capture_output=True, text=True)
    assert tool_import.returncode == 0, tool_import.stderr
    copy = tarnix.Database(database)
    before = copy.table("PIPE_DIAMETER_IP")
    (sources / "BROKEN.csv").write_text("ONE COLUMN\n1\n")
    with pytest.raises(tarnix.ProjectError, match="BROKEN.csv"):
        copy.import_csv(sources)
    assert copy.table("PIPE_DIAMETER_IP") == before
    (sources / "BROKEN.csv").unlink()
    table.write_text("SIZE,INSIDE\n2,2.067\n")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert copy.import_csv(sources) == ["PIPE_DIAMETER_IP"]
    assert caught == [] and copy.table("PIPE_DIAMETER_IP") == [("2", "2.067")]
    table.write_text("SIZE,INSIDE\n2,2.067\nwide,3.068\n")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        copy.import_csv(sources)
    assert [str(w.message) for w in caught] == tool_warnings(tool_import.stderr)
    with pytest.raises(tarnix.DatabaseError, match="read-only"):
        tarnix.Database().import_csv(sources)


def test_the_worked_example_of_the_help_holds():
    import doctest

    outcome = doctest.testmod(tarnix)
    assert outcome.attempted > 0 and outcome.failed == 0


def test_a_fresh_interpreter_loads_the_module():
    # The module does not name the host runtime it needs, and Python loads
    # the extension's libraries with RTLD_LOCAL: the package makes the
    # runtime global first. In this process an earlier test did already.
    fresh = subprocess.run(
        [sys.executable, "-c", "import sys, tarnix; print(len(tarnix.size(sys.argv[1])))",
         str(EXAMPLES / "plant.json")], capture_output=True, text=True)
    assert fresh.returncode == 0, fresh.stderr
    expected = json.loads(tool(EXAMPLES / "plant.json", "--format", "json").stdout)
    assert fresh.stdout.strip() == str(len(expected["lines"]))
