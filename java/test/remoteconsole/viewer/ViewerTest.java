package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.SimProcess;
import remoteconsole.ui.RemoteVideo;

class ViewerTest {
    /** The mean difference of one channel, 0 to 255, between two pictures of one size. */
    private static double meanError(BufferedImage a, BufferedImage b, int fromRow) {
        long total = 0;
        for (int y = fromRow; y < a.getHeight(); y++) {
            for (int x = 0; x < a.getWidth(); x++) {
                int p = a.getRGB(x, y);
                int q = b.getRGB(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    total += Math.abs(((p >> shift) & 0xff) - ((q >> shift) & 0xff));
                }
            }
        }
        return total / (3.0 * a.getWidth() * (a.getHeight() - fromRow));
    }

    @Test
    void showsAnUltraHdScreenWhole(@TempDir Path dir) throws Exception {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
        Path shown = dir.resolve("shown.png");
        Path drawn = dir.resolve("drawn-%d.png");
        // Encoding 88 draws the whole of the first frame.
        try (SimProcess sim = new SimProcess("--size", "3840x2160", "--encoding", "88", "--scene-rate", "0",
                "--scene-dump", drawn.toString())) {
            Viewer.Options o = Viewer.Options.parse(new String[] {"127.0.0.1", Integer.toString(sim.port), "admin",
                    "--frames", "1", "--png", shown.toString(), "--headless"});
            assertEquals(0, new Viewer().run(o, "any", false));
        }
        Path first = dir.resolve("drawn-1.png");
        for (int i = 0; i < 200 && !Files.exists(first); i++) {
            Thread.sleep(25);
        }
        BufferedImage picture = ImageIO.read(shown.toFile());
        assertEquals(3840, picture.getWidth());
        assertEquals(2160, picture.getHeight());
        // Down to the last rows, which lie furthest into the frame buffer.
        double error = meanError(picture, ImageIO.read(first.toFile()), 2000);
        assertTrue(error < 3.0, "mean error of the bottom rows " + error);
    }

    /** What the viewer printed on standard output while {@code run} ran, and its exit status. */
    private record Run(int status, String output) {}

    private static Run capturing(java.util.concurrent.Callable<Integer> run) throws Exception {
        PrintStream out = System.out;
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        System.setOut(new PrintStream(bytes, true, StandardCharsets.UTF_8));
        try {
            int status = run.call();
            return new Run(status, bytes.toString(StandardCharsets.UTF_8));
        } finally {
            System.setOut(out);
        }
    }

    // The Session menu's "Load recording..." in the middle of a live session, as the window's
    // menu runs it on the frame pump's thread: the recording plays at its recorded pace and the
    // live screen comes back, with the session still up.
    @Test
    void aRecordingLoadedMidSessionPlaysAtItsPaceAndTheLiveScreenComesBack(@TempDir Path dir) throws Exception {
        new RemoteVideo(16, 16).destory();
        Path recording = dir.resolve("session.rec");
        try (SimProcess sim = new SimProcess("--size", "320x240")) {
            String port = Integer.toString(sim.port);
            Viewer.Options record = Viewer.Options.parse(new String[] {"127.0.0.1", port, "admin", "--seconds", "1.5",
                    "--record", recording.toString(), "--headless"});
            assertEquals(0, new Viewer().run(record, "any", false));
            long[] times = Playback.readIndex(recording.toFile());
            assertTrue(times != null && times.length > 10, "the index beside the recording");
            double length = times[times.length - 1] / 1e9;
            assertTrue(length > 1.2, "recorded over " + length + " s");

            Viewer viewer = new Viewer();
            Viewer.Options live = Viewer.Options.parse(new String[] {"127.0.0.1", port, "admin", "--seconds", "4",
                    "--headless"});
            Thread menu = new Thread(() -> {
                try {
                    Thread.sleep(1000);
                } catch (InterruptedException e) {
                    return;
                }
                viewer.onPump("Load recording", () -> viewer.startPlaying(recording.toString()));
            });
            menu.start();
            Run run = capturing(() -> viewer.run(live, "any", false));
            menu.join();
            assertEquals(0, run.status(), run.output());
            assertTrue(run.output().contains("Viewer: the recording has ended (" + recording + "); back to the live screen"),
                    run.output());
            java.util.regex.Matcher played = java.util.regex.Pattern.compile("played .* in ([0-9.]+) s, recorded in ([0-9.]+) s")
                    .matcher(run.output());
            assertTrue(played.find(), run.output());
            double seconds = Double.parseDouble(played.group(1));
            // Paced by sleeping until each record's time: never sooner; later by what the machine makes it wait.
            assertTrue(seconds >= 0.95 * length && seconds < 1.5 * length, "played in " + seconds + " s of " + length);
        }
    }
}
