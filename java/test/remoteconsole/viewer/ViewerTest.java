package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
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
}
