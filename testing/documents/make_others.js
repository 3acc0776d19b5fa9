// Writes the presentation and the PDFs that need a real writer from npm:
// node make_others.js DIR FONT (FONT: a TrueType font with Cyrillic and Greek).
const fs = require("fs");
const path = require("path");
const PptxGenJS = require("pptxgenjs");
const PDFDocument = require("pdfkit");

const [out, font] = process.argv.slice(2);

async function presentation() {
  const pptx = new PptxGenJS();
  pptx.addSlide().addText("First slide: the plan", { x: 1, y: 1, w: 8, h: 1 });
  const second = pptx.addSlide();
  second.addText("Second slide — Ελληνικά и русский", { x: 1, y: 1, w: 8, h: 1 });
  second.addTable([[{ text: "Cell A" }, { text: "Cell B" }]], { x: 1, y: 2, w: 6 });
  pptx.addSlide().addText("Third slide: thanks", { x: 1, y: 1, w: 8, h: 1 });
  await pptx.writeFile({ fileName: path.join(out, "deck.pptx") });
}

function pdf() {
  return new Promise((resolve, reject) => {
    const doc = new PDFDocument({ info: { Title: "Pages" } });
    const stream = fs.createWriteStream(path.join(out, "pages.pdf"));
    stream.on("finish", resolve);
    stream.on("error", reject);
    doc.pipe(stream);
    doc.font(font).fontSize(14);
    doc.text("Page one: Ελληνικά και русский текст.");
    doc.addPage().text("Page two: the end.");
    doc.end();
  });
}

Promise.all([presentation(), pdf()]).catch((error) => {
  console.error(error);
  process.exit(1);
});
