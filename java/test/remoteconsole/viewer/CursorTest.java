package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;

import java.nio.ByteBuffer;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** The remote cursor laid over the picture from the cursor buffer. */
class CursorTest {
    private static final int W = 6;
    private static final int H = 4;
    private static final int BACKGROUND = 0x111111;

    /** A cursor buffer: the header, then w x h pixels whose bytes are 0, blue, green, red = 0, row, column, 0x7f. */
    private static ByteBuffer cursor(int mode, int x, int y, int w, int h, int capacity) {
        ByteBuffer b = ByteBuffer.allocateDirect(capacity);
        b.putInt(mode).putInt(x).putInt(y).putInt(w).putInt(h);
        for (int row = 0; row < h && b.remaining() >= 4; row++) {
            for (int col = 0; col < w && b.remaining() >= 4; col++) {
                b.put((byte) 0).put((byte) row).put((byte) col).put((byte) 0x7f);
            }
        }
        return b;
    }

    /** The picture's pixel (TYPE_INT_BGR: red in the low byte) for the cursor pixel at row, column. */
    private static int cursorPixel(int row, int col) {
        return row << 16 | col << 8 | 0x7f;
    }

    private static int[] drawn(ByteBuffer cursorBuffer) {
        int[] pixels = new int[W * H];
        Arrays.fill(pixels, BACKGROUND);
        Viewer.drawCursor(pixels, W, H, cursorBuffer);
        return pixels;
    }

    @Test
    void theCursorLandsAtItsPlaceClippedToThePicture() {
        int[] expected = new int[W * H];
        Arrays.fill(expected, BACKGROUND);
        // At (4, 2), 3 x 3: the last column and row fall outside.
        expected[2 * W + 4] = cursorPixel(0, 0);
        expected[2 * W + 5] = cursorPixel(0, 1);
        expected[3 * W + 4] = cursorPixel(1, 0);
        expected[3 * W + 5] = cursorPixel(1, 1);
        assertArrayEquals(expected, drawn(cursor(1, 4, 2, 3, 3, 20 + 4 * 9)));

        // Above and left of the picture: only its lower right corner shows.
        Arrays.fill(expected, BACKGROUND);
        expected[0] = cursorPixel(1, 1);
        expected[1] = cursorPixel(1, 2);
        assertArrayEquals(expected, drawn(cursor(1, -1, -1, 3, 2, 20 + 4 * 6)));
    }

    @Test
    void nothingIsDrawnWithoutComposedPixels() {
        int[] untouched = new int[W * H];
        Arrays.fill(untouched, BACKGROUND);
        assertArrayEquals(untouched, drawn(cursor(0, 1, 1, 2, 2, 20 + 4 * 4)), "mode 0: the header alone");
        assertArrayEquals(untouched, drawn(cursor(1, 1, 1, 64, 64, 20 + 4 * 4)), "larger than the buffer");
        assertArrayEquals(untouched, drawn(cursor(1, 1, 1, 0, 2, 20)), "no width");
        assertArrayEquals(untouched, drawn(cursor(1, W, 0, 2, 2, 20 + 4 * 4)), "right of the picture");
        assertArrayEquals(untouched, drawn(ByteBuffer.allocateDirect(8)), "no room for a header");
    }
}
