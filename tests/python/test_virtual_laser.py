"""The live virtual laser as a console user sees it: readings that move with noise and drift,
within their bounds around the set points, and a tune that the module reports pending until it
has settled."""
import pytest

from conftest import Simulator, quick_itla


@pytest.fixture
def live_it(monkeypatch):
    """A command object connected to a virtual module whose laser has noise (seeded)."""
    sim = Simulator("--baud", "9600", "--noise", "1", "--seed", "5")
    try:
        monkeypatch.setenv("VALDANE_COM1", sim.device)
        it = quick_itla()
        assert it.connect(1, 9600) == (9600, "Connected")
        yield it
        it.disconnect()
    finally:
        sim.stop()


def settle(it):
    """Waits until the module no longer reports the last change pending: the laser has settled."""
    locked, _ = it.isLocked(30.0)
    assert locked


def test_power_and_temperature_move_but_stay_near_their_set_points(live_it):
    it = live_it
    assert it.oop()[1] == pytest.approx(-3000, abs=5)  # output disabled
    it.resena(sena=1)
    settle(it)
    power = [it.oop()[1] for _ in range(20)]
    temperature = [it.ctemp()[1] for _ in range(20)]
    # Noise of 1.5 and 1 (dBm*100, C*100), cut at three deviations; the temperature also drifts by up to 9.
    assert all(abs(p - 1000) <= 5 for p in power), power
    assert all(abs(t - 3500) <= 13 for t in temperature), temperature
    assert len(set(power)) > 1 and len(set(temperature)) > 1, (power, temperature)


def test_a_tune_settles_onto_the_grid_and_the_lists_follow_the_power(live_it):
    it = live_it
    it.resena(sena=1)
    settle(it)
    currents_at_10_dbm = it.currents()[1][1]
    assert it.channel(3) == ("OK", 3)
    settle(it)
    status, thz = it.lf()
    assert status == "OK" and thz == pytest.approx(191.6, abs=10e-6)  # within 10 MHz of the grid

    assert it.pwr(1300) == ("OK", 1300)
    settle(it)
    currents_at_13_dbm = it.currents()[1][1]
    assert currents_at_13_dbm[0] > 1.5 * currents_at_10_dbm[0], (currents_at_10_dbm, currents_at_13_dbm)
