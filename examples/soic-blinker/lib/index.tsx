// An ATtiny85 in SOIC-8 blinks an LED through a resistor; a 2-pin header
// brings in power and a 100 nF capacitor decouples the chip's supply.
export default () => (
  <board width="30mm" height="20mm">
    <chip
      name="U1"
      footprint="soic8"
      manufacturerPartNumber="ATTINY85-20SU"
      pinLabels={{
        pin1: "PB5",
        pin2: "PB3",
        pin3: "PB4",
        pin4: "GND",
        pin5: "PB0",
        pin6: "PB1",
        pin7: "PB2",
        pin8: "VCC",
      }}
      pinAttributes={{
        VCC: { requiresPower: true },
        GND: { requiresGround: true },
      }}
      pcbX={0}
      pcbY={0}
      schX={0}
      schY={0}
    />
    <capacitor
      name="C1"
      capacitance="100nF"
      footprint="0603"
      maxDecouplingTraceLength="10mm"
      pcbX={0}
      pcbY={4.3}
      schX={-3}
      schY={2}
    />
    <resistor name="R1" resistance="330" footprint="0603" pcbX={-6} pcbY={-4} schX={-3} schY={-1} />
    <led name="D1" color="red" footprint="0603" manufacturerPartNumber="KT-0603R" pcbX={-6} pcbY={-7} schX={-5.5} schY={-1} />
    <pinheader
      name="J1"
      pinCount={2}
      pitch="2.54mm"
      manufacturerPartNumber="PZ254V-11-02P"
      pcbX={11}
      pcbY={0}
      schX={4}
      schY={0}
    />

    <trace name="J1_VCC" from=".J1 > .pin1" to="net.VCC" />
    <trace name="J1_GND" from=".J1 > .pin2" to="net.GND" />
    <trace name="U1_VCC" from=".U1 > .VCC" to="net.VCC" />
    <trace name="U1_GND" from=".U1 > .GND" to="net.GND" />
    <trace name="C1_VCC" from=".C1 > .pin2" to="net.VCC" />
    <trace name="C1_GND" from=".C1 > .pin1" to="net.GND" />
    <trace name="LED_DRIVE" from=".U1 > .PB4" to=".R1 > .pin1" />
    <trace name="LED_ANODE" from=".R1 > .pin2" to=".D1 > .anode" />
    <trace name="LED_RETURN" from=".D1 > .cathode" to="net.GND" />
  </board>
)
